// The Initialization button's way against the simulated device: the password and
// initialization dialogs driven through their controls, the exact bytes in the device's log,
// the refusals with their texts, and what is not sent when a dialog refuses or is cancelled.
#include "dialog_script.h"
#include "initdlg/init_dialogs.h"
#include "support/gui.h"
#include "tsi_fixture.h"

using namespace tellan;
using namespace tellan::test;
using records::MachineInfo;
using records::SystemInfo;
using tsi::CTsiSession;
using tsi::InitOutcome;
using Bytes = std::vector<std::uint8_t>;

namespace {

const wchar_t* const kDefault = L"amber-cricket";

// The typed values of the initialization dialog, by control.
using Typed = std::vector<std::pair<int, const wchar_t*>>;

class InitE2e : public SimFixture
{
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        m_sim.setIdentityStored(false);
    }

    std::unique_ptr<CTsiSession> open()
    {
        auto s = std::make_unique<CTsiSession>(3, tsi::FixedClock(kFixedTime));
        EXPECT_EQ(s->Open(fakeWindow()), tsi::OpenResult::Ready);
        m_sim.clearCommands();
        return s;
    }

    std::vector<Bytes> payloads(std::uint16_t code) const
    {
        std::vector<Bytes> out;
        for (const auto& c : m_sim.commands())
            if (c.code == code) out.push_back(c.payload);
        return out;
    }

    // The technician's way: the password, then the form with partNumber selected and the typed
    // values, then Initialize; `afterInitialize` looks at the dialog if it stayed open.
    void script(DialogScript& s, int partNumber, Typed typed, std::function<void(CDialog&)> afterInitialize = {})
    {
        s.on(CDlgPassword::IDD, [](CDialog& d) {
            d.SetDlgItemText(CDlgPassword::kIdPassword, kDefault);
            click(d, IDOK);
        });
        s.on(CDlgInitialization::IDD, [=](CDialog& d) {
            dynamic_cast<CComboBox&>(*d.GetDlgItem(tsi::kIdPartNumber)).SetCurSel(partNumber);
            for (const auto& [id, t] : typed) {
                dynamic_cast<CEdit&>(*d.GetDlgItem(id)).SetLimitText(100);   // a program's text, not typing
                d.SetDlgItemText(id, t);
            }
            click(d, IDOK);
            if (afterInitialize) afterInitialize(d);
        });
    }

    InitOutcome run(DialogScript& s, CTsiSession& session)
    {
        return s.run([&] { return tsi::RunInitialization(session, nullptr); });
    }
};

const Typed kPft = {{tsi::kIdSerialNumber, L"12345678"}, {tsi::kIdProductionDate, L"01/02/2024"}};

} // namespace

TEST_F(InitE2e, TheTypedValuesReachTheDeviceAsTheirExactBytes)
{
    auto s = open();
    const devsim::SystemRecord deviceSystem = m_sim.systemRecord();
    const devsim::MachineRecord deviceMachine = m_sim.machineRecord();
    DialogScript steps;
    Typed typed = kPft;
    typed.push_back({1042, L"-5"});
    script(steps, 1, typed);   // entry 2, "P20420-02-10 Orvik PFT"
    EXPECT_EQ(run(steps, *s), InitOutcome::Completed);

    EXPECT_EQ(requests(), (std::vector<std::string>{"SendData 8204", "SendData 8201", "SendData 12304"}));
    ASSERT_EQ(payloads(8201).size(), 1u);
    ASSERT_EQ(payloads(12304).size(), 1u);
    const Bytes sys = payloads(8201)[0], mach = payloads(12304)[0];
    ASSERT_EQ(sys.size(), 198u);
    ASSERT_EQ(mach.size(), 32u);
    EXPECT_EQ(Bytes(sys.begin() + 52, sys.begin() + 54), (Bytes{0xFF, 0xFB}));   // room temperature offset -5
    EXPECT_EQ(Bytes(sys.begin() + 54, sys.begin() + 56), (Bytes{0x03, 0xE8}));   // its gain, 1000 by default
    EXPECT_EQ(sys[50], 'B');
    EXPECT_EQ(sys[77], 0);
    EXPECT_TRUE(std::all_of(sys.begin() + 160, sys.end(), [](std::uint8_t b) { return b == 0; }));
    // Reserved stretches and counters go back as the device sent them.
    EXPECT_TRUE(std::equal(deviceSystem.begin(), deviceSystem.begin() + 50, sys.begin()));
    EXPECT_TRUE(std::equal(deviceSystem.begin() + 78, deviceSystem.begin() + 160, sys.begin() + 78));

    EXPECT_EQ(Bytes(mach.begin(), mach.begin() + 2), (Bytes{0x00, 0x05}));
    EXPECT_EQ(std::string(mach.begin() + 2, mach.begin() + 14), "P20420-02-10");
    EXPECT_EQ(mach[14], 0);
    EXPECT_EQ(mach[15], deviceMachine[15]);   // after the zero: as read
    EXPECT_EQ(Bytes(mach.begin() + 16, mach.begin() + 20), (Bytes{0x00, 0xBC, 0x61, 0x4E}));
    EXPECT_EQ(std::string(mach.begin() + 20, mach.begin() + 30), "01/02/2024");
    EXPECT_EQ(mach[30], 0);
    std::uint8_t check = 0;
    for (int i = 0; i < 31; ++i) check ^= mach[std::size_t(i)];
    EXPECT_EQ(mach[31], check);

    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text, tsi::kTextInitCompleted);
    // The device holds the identity written.
    const devsim::MachineRecord stored = m_sim.machineRecord();
    EXPECT_EQ(Bytes(stored.begin(), stored.end()), mach);
}

// A dialog refuses or is cancelled: nothing is sent and the records stay as they were.
struct NothingSentCase
{
    const char* name;
    std::function<void(DialogScript&)> steps;
    std::vector<const wchar_t*> messages;
};
void PrintTo(const NothingSentCase& c, std::ostream* os)
{
    *os << c.name;
}

class NothingSent : public InitE2e, public ::testing::WithParamInterface<NothingSentCase>
{
};

TEST_P(NothingSent, WhenADialogRefusesOrIsCancelled)
{
    auto s = open();
    const SystemInfo system = *s->System();
    const MachineInfo machine = *s->Machine();
    DialogScript steps;
    GetParam().steps(steps);
    EXPECT_EQ(run(steps, *s), InitOutcome::Cancelled);
    EXPECT_TRUE(m_sim.commands().empty());
    EXPECT_EQ(*s->System(), system);
    EXPECT_EQ(*s->Machine(), machine);
    std::vector<std::wstring> texts;
    for (const auto& m : shown()) texts.push_back(m.text);
    EXPECT_EQ(texts, std::vector<std::wstring>(GetParam().messages.begin(), GetParam().messages.end()));
}

void cancel(CDialog& d)
{
    click(d, IDCANCEL);
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, NothingSent,
    ::testing::Values(
        NothingSentCase{"PasswordCancelled", [](DialogScript& s) { s.on(CDlgPassword::IDD, cancel); }, {}},
        NothingSentCase{"WrongPasswordThenCancel",
                        [](DialogScript& s) {
                            s.on(CDlgPassword::IDD, [](CDialog& d) {
                                d.SetDlgItemText(CDlgPassword::kIdPassword, L"amber-crickeT");
                                click(d, IDOK);
                            });
                            s.on(CDlgPassword::IDD, cancel,
                                 [](CDialog& d) { return dynamic_cast<CDlgPassword&>(d).Check().Lockout().Locked(); },
                                 "the lockout");
                        },
                        {L"Password is not correct"}},
        NothingSentCase{"InitializationCancelledAfterTyping",
                        [](DialogScript& s) {
                            s.on(CDlgPassword::IDD, [](CDialog& d) {
                                d.SetDlgItemText(CDlgPassword::kIdPassword, kDefault);
                                click(d, IDOK);
                            });
                            s.on(CDlgInitialization::IDD, [](CDialog& d) {
                                dynamic_cast<CComboBox&>(*d.GetDlgItem(tsi::kIdPartNumber)).SetCurSel(1);
                                d.SetDlgItemText(tsi::kIdSerialNumber, L"12345678");
                                d.SetDlgItemText(1042, L"-5");
                                cancel(d);
                            });
                        },
                        {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The initialization dialog's own refusals, then Cancel.
TEST_F(InitE2e, ASerialOf11CharactersOrNoPartNumberSendsNothing)
{
    struct Case { int partNumber; Typed typed; const wchar_t* message; };
    const Case cases[] = {
        {1, {{tsi::kIdSerialNumber, L"12345678901"}, {tsi::kIdProductionDate, L"01/02/2024"}},
         L"Please enter no more than 10 characters."},
        {-1, kPft, L"Please select a Part Number."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(std::filesystem::path(c.message).string()));
        m_messages.clear();
        auto s = open();
        const SystemInfo system = *s->System();
        const MachineInfo machine = *s->Machine();
        bool stayed = false;
        DialogScript steps;
        script(steps, c.partNumber, c.typed, [&](CDialog& d) {
            stayed = !d.ended();
            cancel(d);
        });
        EXPECT_EQ(run(steps, *s), InitOutcome::Cancelled);
        EXPECT_TRUE(stayed);
        EXPECT_TRUE(m_sim.commands().empty());
        EXPECT_EQ(*s->System(), system);
        EXPECT_EQ(*s->Machine(), machine);
        ASSERT_EQ(shown().size(), 1u);
        EXPECT_EQ(shown()[0].text, c.message);
    }
}

// The device's refusals through the dialogs: the exact text, and nothing sent after the refused record.
struct RefusalCase
{
    const char* name;
    std::function<void(devsim::Simulator&, CTsiSession&)> setUp;
    Typed typed;
    std::vector<std::string> requests;
    const wchar_t* text;
};
void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

class Refusal : public InitE2e, public ::testing::WithParamInterface<RefusalCase>
{
};

TEST_P(Refusal, ShowsItsTextAndLeavesTheRecordsForAnotherAttempt)
{
    const RefusalCase& c = GetParam();
    auto s = open();
    c.setUp(m_sim, *s);
    DialogScript steps;
    script(steps, 1, c.typed);
    EXPECT_EQ(run(steps, *s), InitOutcome::NotStored);
    EXPECT_EQ(requests(), c.requests);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text, c.text);
    EXPECT_EQ(shown()[0].type, UINT(MB_OK));
    // The session keeps what was entered, in workstation order.
    EXPECT_EQ(records::readUnsigned(*s->Machine(), 16, 4, records::Order::Workstation),
              tsi::FieldSerialNumber(c.typed[0].second));
}

const std::vector<std::string> kStopsAtSystem = {"SendData 8204", "SendData 8201"};
const std::vector<std::string> kStopsAtMachine = {"SendData 8204", "SendData 8201", "SendData 12304"};

INSTANTIATE_TEST_SUITE_P(
    Codes, Refusal,
    ::testing::Values(
        RefusalCase{"Eeprom24Refused",
                    [](auto& sim, auto&) {
                        sim.setReplyForm(devsim::ReplyForm::Refuse);
                        sim.setEepromFault(true);
                    },
                    kPft, kStopsAtSystem, L"EEPROM device not responding"},
        RefusalCase{"Stored89Message",
                    [](auto& sim, auto&) {
                        sim.setReplyForm(devsim::ReplyForm::Message);
                        sim.setIdentityStored(true);
                    },
                    kPft, kStopsAtMachine, L"Machine Info already stored in e2prom"},
        RefusalCase{"Invalid90Refused", [](auto& sim, auto&) { sim.setReplyForm(devsim::ReplyForm::Refuse); },
                    {{tsi::kIdSerialNumber, L"12345678"}, {tsi::kIdProductionDate, L"31/02/2024"}}, kStopsAtMachine,
                    L"Machine Info not valid (verify SN, PN and Production Date)"},
        RefusalCase{"OtherRefused",
                    [](auto& sim, auto& s) {
                        s.Dravo()->SetTimeout(300);   // no answer at all: keep it short
                        devsim::Faults f;
                        f.noAnswer = true;
                        sim.setFaults(f);
                    },
                    kPft, kStopsAtSystem, L"Transmit data failed"},
        RefusalCase{"OtherMessage",
                    [](auto& sim, auto&) {
                        devsim::Faults f;
                        f.errorReplyCode = 7;
                        sim.setFaults(f);
                    },
                    kPft, kStopsAtSystem, L"Communication Error. Please restart device and software application."}),
    [](const auto& info) { return std::string(info.param.name); });
