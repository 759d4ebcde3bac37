// Device initialization against the simulated device: the dialog's fields as records, the bytes
// sent, the device's refusals in both forms, a second attempt, and reading the identity back.
#include <algorithm>
#include <cstring>
#include <thread>

#include "tsi/init.h"
#include "tsi_fixture.h"

using namespace tellan;
using namespace tellan::test;
using records::MachineInfo;
using records::SystemInfo;
using tsi::CTsiSession;
using tsi::FormError;
using tsi::InitForm;
using tsi::InitOutcome;
using Bytes = std::vector<std::uint8_t>;

namespace {

// A form as a technician fills it for a PFT device.
InitForm pftForm(const wchar_t* serial = L"12345678", const wchar_t* date = L"01/02/2024")
{
    // ApplyInitForm accepts this form as it stands, so a test changes just the field it is about.
    // The part number is an index from zero into kModelList.
    InitForm f = tsi::DefaultInitForm();
    f.partNumber = 1; // entry 2, "P20420-02-10 Orvik PFT"
    f.serialNumber = serial;
    f.productionDate = date;
    return f;
}

// Looks the field up by control number and returns a reference into the form, so a test can assign
// the text directly. A field's position in kHardwareFields is also its position in f.hardware. An
// unknown control fails the test but still yields the first field, because the reference must
// refer to something.
std::wstring& hardware(InitForm& f, int control)
{
    for (std::size_t i = 0; i < tsi::kHardwareFieldCount; ++i)
        if (tsi::kHardwareFields[i].control == control) return f.hardware[i];
    ADD_FAILURE() << "no control " << control;
    return f.hardware[0];
}

// Overwrites in place and does not grow the buffer, so offset plus the number of bytes must stay
// within b. Each int is cut to its low eight bits.
void put(Bytes& b, std::size_t offset, std::initializer_list<int> bytes)
{
    for (int v : bytes) b[offset++] = std::uint8_t(v);
}
// Copies the characters without a closing zero; a caller that needs one writes it, as
// expectedMachine does at bytes 14 and 30.
void put(Bytes& b, std::size_t offset, const char* text)
{
    std::memcpy(&b[offset], text, std::strlen(text));
}

// Gives the simulated device recognizable bytes and predicts from its records what initialization
// sends. A sending test goes through open(), ApplyInitForm on the session's records and
// SendInitialization, then looks at requests, payloads and messages.
class Init : public SimFixture
{
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        // The device's hardware settings and spare bytes differ from the dialog's defaults, so that
        // every byte written shows; byte 15 of the machine record lies after the part number's zero.
        devsim::SystemRecord sys = m_sim.systemRecord();
        // Bytes 50 to 77 are the stretch that expectedSystem() replaces with form values; none of
        // those is 0xEE, so a byte left unwritten would show.
        for (std::size_t o = 50; o <= 77; ++o) sys[o] = 0xEE;
        // These values run from 0x90 to 0x96, while the expected payload holds zeros from byte
        // 160, so a tail copied from the device would show.
        for (std::size_t o = 160; o < 200; ++o) sys[o] = std::uint8_t(0x90 + o % 7);
        m_sim.setSystemRecord(sys);
        devsim::MachineRecord mach = m_sim.machineRecord();
        mach[15] = 0x77;
        // Byte 15 counts in the XOR over bytes 0 to 30, so byte 31 has to be made again after the
        // change.
        devsim::setCheckByte(mach);
        m_sim.setMachineRecord(mach);
        // A device that already holds an identity refuses the machine record with 89, as the
        // Stored89 cases show, so the tests start with none stored.
        m_sim.setIdentityStored(false);
    }

    // A session opened on the device, its log cleared.
    std::unique_ptr<CTsiSession> open()
    {
        // The fixed clock makes the date and time sent to the device predictable.
        auto s = std::make_unique<CTsiSession>(3, tsi::FixedClock(kFixedTime));
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this
        // function has to return one.
        EXPECT_EQ(s->Open(fakeWindow()), tsi::OpenResult::Ready);
        m_sim.clearCommands();
        return s;
    }

    // The payloads the device received for one code, in order.
    std::vector<Bytes> payloads(std::uint16_t code) const
    {
        std::vector<Bytes> out;
        for (const auto& c : m_sim.commands())
            if (c.code == code) out.push_back(c.payload);
        return out;
    }

    // What the device should receive for pftForm(): its own records with the written fields.
    Bytes expectedSystem() const
    {
        const devsim::SystemRecord dev = m_sim.systemRecord();
        Bytes b(dev.begin(), dev.begin() + 198);
        // Device order puts the high byte first: the default 1000 is 0x03E8 and goes out as 03 E8.
        // The two lists of 14 bytes cover 50 to 63 and 64 to 77 without a gap.
        put(b, 50, {'B', 'B', 0x00, 0x00, 0x03, 0xE8, 0x00, 0x00, 0x03, 0xE8, 0x00, 0x00, 0x03, 0xE8});
        put(b, 64, {2, 1, 1, 1, 0x03, 0xE8, 1, 1, 1, 1, 1, 1, 1, 0});
        std::fill(b.begin() + 160, b.end(), 0);
        return b;
    }
    // The argument must be the device's record from before the sending, because bytes the form
    // does not write, such as 15, are expected unchanged.
    Bytes expectedMachine(const devsim::MachineRecord& before) const
    {
        Bytes b(before.begin(), before.end());
        put(b, 0, {0x00, 0x05});
        put(b, 2, "P20420-02-10");
        b[14] = 0;
        // The serial number 12345678 is 0x00BC614E.
        put(b, 16, {0x00, 0xBC, 0x61, 0x4E});
        put(b, 20, "01/02/2024");
        b[30] = 0;
        // The check byte is the XOR of bytes 0 to 30, so it is worked out last, when the fields
        // and their closing zeros are in place.
        std::uint8_t x = 0;
        for (int i = 0; i < 31; ++i) x ^= b[std::size_t(i)];
        b[31] = x;
        return b;
    }
};

} // namespace

TEST_F(Init, TheRecordsSentAreTheDevicesWithTheFieldsWritten)
{
    // Both expectations are taken before the sending, since the device's records may change once
    // it accepts new ones.
    const devsim::MachineRecord machineBefore = m_sim.machineRecord();
    const Bytes system = expectedSystem();
    auto s = open();
    InitForm form = pftForm();
    hardware(form, 1042) = L"-5";
    ASSERT_EQ(tsi::ApplyInitForm(form, *s->System(), *s->Machine()), FormError::None);
    // Copied after the form was applied. Sending needs device order, and the comparison further
    // down proves that the session's own records are not left in it.
    const SystemInfo inWorkstationOrder = *s->System();
    const MachineInfo machineInWorkstationOrder = *s->Machine();

    EXPECT_EQ(tsi::SendInitialization(*s), InitOutcome::Completed);
    // 8204 carries the date and time, 8201 the system record and 12304 the machine record. The
    // machine record goes last, so a system record refused in time keeps it from being sent.
    EXPECT_EQ(requests(), (std::vector<std::string>{"SendData 8204", "SendData 8201", "SendData 12304"}));
    EXPECT_EQ(m_sim.lastDateTime(), "05/03/2024 09:07:01");

    Bytes expected = system;
    // The typed -5 is 0xFFFB in 16-bit two's complement and replaces the default zero at bytes 52
    // and 53.
    put(expected, 52, {0xFF, 0xFB});
    ASSERT_EQ(payloads(8201).size(), 1u);
    EXPECT_EQ(payloads(8201)[0], expected);
    ASSERT_EQ(payloads(12304).size(), 1u);
    EXPECT_EQ(payloads(12304)[0], expectedMachine(machineBefore));
    // Reserved stretches and counters as the device sent them.
    const devsim::SystemRecord dev = m_sim.systemRecord();
    EXPECT_TRUE(std::equal(dev.begin(), dev.begin() + 50, payloads(8201)[0].begin()));
    EXPECT_TRUE(std::equal(dev.begin() + 78, dev.begin() + 160, payloads(8201)[0].begin() + 78));

    // The session's records stay in workstation order.
    EXPECT_EQ(*s->System(), inWorkstationOrder);
    EXPECT_EQ(*s->Machine(), machineInWorkstationOrder);
    // A record left in device order would read as 0x4E61BC00 here.
    EXPECT_EQ(records::readUnsigned(*s->Machine(), 16, 4, records::Order::Workstation), 12345678u);

    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text, tsi::kTextInitCompleted);
    EXPECT_EQ(shown()[0].type, UINT(MB_OK | MB_ICONINFORMATION));
}

TEST_F(Init, ANewReadShowsTheIdentityWritten)
{
    auto s = open();
    InitForm form = pftForm(L"87654321", L"28/02/2025");
    form.partNumber = 4;                  // "P20390-01-10 Body Box"
    hardware(form, 1074) = L"C";
    hardware(form, 1047) = L"1013";
    ASSERT_EQ(tsi::ApplyInitForm(form, *s->System(), *s->Machine()), FormError::None);
    ASSERT_EQ(tsi::SendInitialization(*s), InitOutcome::Completed);
    // Ends the first session before a second one opens on the same port, so the values checked
    // below come from the device and not from the filled form.
    s.reset();

    CTsiSession again(3, tsi::FixedClock(kFixedTime));
    ASSERT_EQ(again.Open(fakeWindow()), tsi::OpenResult::Ready);
    const MachineInfo& m = *again.Machine();
    EXPECT_EQ(records::readText(m, 2, 14), "P20390-01-10");
    EXPECT_EQ(records::readUnsigned(m, 16, 4, records::Order::Workstation), 87654321u);
    EXPECT_EQ(records::readText(m, 20, 11), "28/02/2025");
    EXPECT_EQ(records::readUnsigned(m, 0, 2, records::Order::Workstation), 5u);
    EXPECT_EQ((*again.System())[50], 'C');
    EXPECT_EQ(records::readUnsigned(*again.System(), 62, 2, records::Order::Workstation), 1013u);
}

// Typed text -> the bytes of its field in device order.
struct FieldCase
{
    const char* name;
    int control;            // 0: serial number; -1: device id
    const wchar_t* text;
    // For a hardware field the length also sets how many bytes are compared: one for a character
    // or a small number, two for a 16-bit value.
    Bytes bytes;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in a failure
// instead of dumping the object's bytes.
void PrintTo(const FieldCase& c, std::ostream* os)
{
    *os << c.name;
}

// Built on TsiFixture and not on Init, as the test converts records in memory and opens no
// session.
class Fields : public TsiFixture, public ::testing::WithParamInterface<FieldCase>
{
};

TEST_P(Fields, GiveTheirBytes)
{
    const FieldCase& c = GetParam();
    InitForm form = pftForm();
    std::size_t offset = 0;
    if (c.control == 0) {
        form.serialNumber = c.text;
    } else if (c.control == -1) {
        form.deviceId = c.text;
    } else {
        // Only a match ends the loop, so a new case must name a control that kHardwareFields
        // holds.
        std::size_t i = 0;
        while (tsi::kHardwareFields[i].control != c.control) ++i;
        form.hardware[i] = c.text;
        offset = tsi::kHardwareFields[i].offset;
    }
    SystemInfo system{};
    MachineInfo machine{};
    // Text that is no number is not an error here: SerialLetters and SerialEmpty must give None as
    // well, and store zero.
    ASSERT_EQ(tsi::ApplyInitForm(form, system, machine), FormError::None);
    // Applying a form leaves the records in workstation order; the swap gives the bytes as the
    // device gets them, so a device id of 5 becomes 00 05.
    CTsiSession::SwapByteOrder(system, machine);
    Bytes got;
    if (c.control == 0) got.assign(machine.begin() + 16, machine.begin() + 20);
    else if (c.control == -1) got.assign(machine.begin(), machine.begin() + 2);
    else got.assign(system.begin() + long(offset), system.begin() + long(offset + c.bytes.size()));
    EXPECT_EQ(got, c.bytes);
    EXPECT_TRUE(shown().empty());
}

// A hardware number or device id is parsed as a whole and then cut to its field: 70000 is 0x11170
// and leaves 11 70, 300 is 0x12C and leaves 2C, -32769 leaves 7F FF. Text that is no complete
// number, or a value too large to parse, gives zero, as does a serial number outside 0 to
// 4294967295. The last argument names the tests; GoogleTest wants such names unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Typed, Fields,
    ::testing::Values(
        FieldCase{"Serial", 0, L"12345678", {0x00, 0xBC, 0x61, 0x4E}},
        FieldCase{"SerialLargest", 0, L"4294967295", {0xFF, 0xFF, 0xFF, 0xFF}},
        FieldCase{"SerialBeyondUnsigned", 0, L"4294967296", {0, 0, 0, 0}},
        FieldCase{"SerialNegative", 0, L"-1", {0, 0, 0, 0}},
        FieldCase{"SerialLetters", 0, L"12AB", {0, 0, 0, 0}},
        FieldCase{"SerialEmpty", 0, L"", {0, 0, 0, 0}},
        FieldCase{"DeviceIdLowBits", -1, L"65541", {0x00, 0x05}},
        FieldCase{"OffsetNegative", 1042, L"-5", {0xFF, 0xFB}},
        FieldCase{"OffsetBlanksAndPlus", 1044, L" +12 ", {0x00, 0x0C}},
        FieldCase{"OffsetLowBits", 1046, L"-32769", {0x7F, 0xFF}},
        FieldCase{"GainLowBits", 1043, L"70000", {0x11, 0x70}},
        FieldCase{"GainNegative", 1045, L"-1", {0xFF, 0xFF}},
        FieldCase{"GainNotANumber", 1052, L"1e3", {0x00, 0x00}},
        FieldCase{"GainBeyondInt", 1047, L"99999999999", {0x00, 0x00}},
        FieldCase{"TypeLowBits", 1048, L"300", {0x2C}},
        FieldCase{"TypeNegative", 1058, L"-2", {0xFE}},
        FieldCase{"TypeEmpty", 1053, L"", {0x00}},
        FieldCase{"VersionFirstCharacter", 1074, L"Cx", {'C'}},
        FieldCase{"VersionEmpty", 1075, L"", {0x00}},
        FieldCase{"VersionWindows1252", 1075, L"\u00C9", {0xC9}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TsiFixture, DefaultsAreTheDialogsAndTheModelListIsInOrder)
{
    const InitForm form = tsi::DefaultInitForm();
    // No model is chosen yet; ApplyInitForm refuses a form that still holds -1.
    EXPECT_EQ(form.partNumber, -1);
    EXPECT_EQ(form.serialNumber, L"");
    EXPECT_EQ(form.productionDate, L"");
    EXPECT_EQ(form.deviceId, L"5");
    // The texts follow the order of kHardwareFields, since the two are paired by position.
    EXPECT_EQ(std::vector<std::wstring>(form.hardware.begin(), form.hardware.end()),
              (std::vector<std::wstring>{L"B", L"B", L"0", L"1000", L"0", L"1000", L"0", L"1000", L"2", L"1", L"1", L"1",
                                         L"1000", L"1", L"1", L"1", L"1", L"1", L"1", L"1"}));
    // The order matters because a form stores the index: moving an entry would make index 1 write
    // another part number than P20420-02-10.
    EXPECT_EQ(std::vector<std::wstring>(std::begin(tsi::kModelList), std::end(tsi::kModelList)),
              (std::vector<std::wstring>{L"P20410-01-10 Orvik SPIRO", L"P20420-02-10 Orvik PFT",
                                         L"P20430-02-10 Orvik CPET", L"P20440-01-10 Orvik RMR",
                                         L"P20390-01-10 Body Box"}));

    // Every hardware field lands on a number or character field of the record's own description.
    for (const tsi::HardwareField& h : tsi::kHardwareFields) {
        const auto* f = std::find_if(std::begin(records::kSystemInfoFields), std::end(records::kSystemInfoFields),
                                     [&](const records::Field& r) { return r.offset == h.offset; });
        // Fatal, because f is dereferenced next and must not be the end iterator.
        ASSERT_NE(f, std::end(records::kSystemInfoFields)) << h.control;
        EXPECT_TRUE(f->kind == records::Kind::Char || f->kind == records::Kind::U8 || f->kind == records::Kind::S16 ||
                    f->kind == records::Kind::U16)
            << h.control;
    }
}

TEST_F(TsiFixture, ShortTextsKeepTheBytesAfterTheirZero)
{
    SystemInfo system{};
    MachineInfo machine{};
    // The same marker in each byte shows afterwards which ones the form wrote.
    machine.fill(0xAB);
    InitForm form = pftForm(L"1", L"1/2/2024");
    ASSERT_EQ(tsi::ApplyInitForm(form, system, machine), FormError::None);
    EXPECT_EQ(records::readText(machine, 2, 14), "P20420-02-10");
    // The part number's 12 characters take bytes 2 to 13, so its zero is at 14 and byte 15 keeps
    // the marker.
    EXPECT_EQ(machine[14], 0);
    EXPECT_EQ(machine[15], 0xAB);
    EXPECT_EQ(records::readText(machine, 20, 11), "1/2/2024");
    // An eight-character date fills bytes 20 to 27 and its zero goes to 28; the last two bytes of
    // the 11-byte field stay as they were.
    EXPECT_EQ(machine[28], 0);
    EXPECT_EQ(machine[29], 0xAB);
    EXPECT_EQ(machine[30], 0xAB);
    // The kept marker bytes count in the check byte too, so it has to be made after both texts are
    // in.
    EXPECT_EQ(machine[31], records::checkByte(machine));
}

// A form the dialog does not accept: nothing touched, nothing sent.
struct RefusedFormCase
{
    const char* name;
    int partNumber;
    const wchar_t* serial;
    const wchar_t* date;
    FormError error;
    const wchar_t* message; // nullptr: the dialog's data exchange says it
};
void PrintTo(const RefusedFormCase& c, std::ostream* os)
{
    *os << c.name;
}

class RefusedForm : public Init, public ::testing::WithParamInterface<RefusedFormCase>
{
};

TEST_P(RefusedForm, TouchesNothingAndSendsNothing)
{
    const RefusedFormCase& c = GetParam();
    auto s = open();
    const SystemInfo system = *s->System();
    const MachineInfo machine = *s->Machine();
    InitForm form = pftForm(c.serial, c.date);
    form.partNumber = c.partNumber;

    int attempts = 0;
    // OnInitialization asks through two callbacks, first for the password and then for the form;
    // the second gets the two records to fill, and false from either ends the run as Cancelled.
    const InitOutcome outcome = tsi::OnInitialization(
        *s, {[] { return true; },
             [&](SystemInfo& sys, MachineInfo& mach) {
                 // The dialog stays open after the refusal; the technician then cancels it.
                 ++attempts;
                 EXPECT_EQ(tsi::ApplyInitForm(form, sys, mach), c.error);
                 return false;
             }});
    EXPECT_EQ(outcome, InitOutcome::Cancelled);
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(*s->System(), system);
    EXPECT_EQ(*s->Machine(), machine);
    EXPECT_TRUE(m_sim.commands().empty());
    // The two length errors come without a message from ApplyInitForm, so the test ends here for
    // them.
    if (!c.message) {
        EXPECT_TRUE(shown().empty());
        return;
    }
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text, c.message);
    EXPECT_EQ(shown()[0].type, UINT(MB_OK | MB_ICONEXCLAMATION));
}

// Eleven characters are one over the limit for both texts. Part number 5 lies just past the
// entries 0 to 4 and -1 is the unselected default; both give the same error and message.
INSTANTIATE_TEST_SUITE_P(
    Forms, RefusedForm,
    ::testing::Values(
        RefusedFormCase{"SerialOf11Characters", 1, L"12345678901", L"01/02/2024", FormError::SerialTooLong, nullptr},
        RefusedFormCase{"DateOf11Characters", 1, L"12345678", L"01/02/20245", FormError::DateTooLong, nullptr},
        RefusedFormCase{"NoPartNumber", -1, L"12345678", L"01/02/2024", FormError::NoPartNumber,
                        L"Please select a Part Number."},
        RefusedFormCase{"PartNumberOutOfList", 5, L"12345678", L"01/02/2024", FormError::NoPartNumber,
                        L"Please select a Part Number."}),
    [](const auto& info) { return std::string(info.param.name); });

// The accepted side of the limit that the eleven-character cases overstep; 4294967295 is also the
// largest serial number that fits 32 bits.
TEST_F(Init, TenCharactersFitBothLimits)
{
    SystemInfo system{};
    MachineInfo machine{};
    EXPECT_EQ(tsi::ApplyInitForm(pftForm(L"4294967295", L"31/12/2099"), system, machine), FormError::None);
}

TEST_F(Init, CancelledDialogsSendNothing)
{
    auto s = open();
    const SystemInfo system = *s->System();
    const MachineInfo machine = *s->Machine();
    bool initializationShown = false;
    // A refused password must end the run before the form is asked for; the flag would reveal a
    // call.
    EXPECT_EQ(tsi::OnInitialization(*s, {[] { return false; },
                                         [&](SystemInfo&, MachineInfo&) { return initializationShown = true; }}),
              InitOutcome::Cancelled);
    EXPECT_FALSE(initializationShown);
    EXPECT_EQ(tsi::OnInitialization(*s, {[] { return true; }, [](SystemInfo&, MachineInfo&) { return false; }}),
              InitOutcome::Cancelled);
    EXPECT_EQ(*s->System(), system);
    EXPECT_EQ(*s->Machine(), machine);
    EXPECT_TRUE(m_sim.commands().empty());
    EXPECT_TRUE(shown().empty());
}

// The device's refusals, as a refused SendData and as an error reply after the acknowledgement.
struct RefusalCase
{
    const char* name;
    // Runs after the session is open and the form applied, so a fault set here hits the sending
    // alone.
    std::function<void(devsim::Simulator&, CTsiSession&)> setUp;
    InitForm form;
    std::vector<std::string> requests;
    const wchar_t* text;
};
void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

class Refusal : public Init, public ::testing::WithParamInterface<RefusalCase>
{
};

TEST_P(Refusal, ShowsItsTextAndSendsNothingMore)
{
    const RefusalCase& c = GetParam();
    auto s = open();
    ASSERT_EQ(tsi::ApplyInitForm(c.form, *s->System(), *s->Machine()), FormError::None);
    // Taken after the form is applied: a refusal must leave these values in place and in
    // workstation order, ready for another attempt.
    const SystemInfo system = *s->System();
    const MachineInfo machine = *s->Machine();
    c.setUp(m_sim, *s);

    EXPECT_EQ(tsi::SendInitialization(*s), InitOutcome::NotStored);
    EXPECT_EQ(requests(), c.requests);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text, c.text);
    EXPECT_EQ(shown()[0].type, UINT(MB_OK));
    EXPECT_EQ(*s->System(), system);
    EXPECT_EQ(*s->Machine(), machine);
}

// The refused record is still in the list, since it was sent; the machine record after it is not.
const std::vector<std::string> kStopsAtSystem = {"SendData 8204", "SendData 8201"};
const std::vector<std::string> kStopsAtMachine = {"SendData 8204", "SendData 8201", "SendData 12304"};
// With this form the SendData itself comes back refused; byMessage has it acknowledged first and
// the error reply sent afterwards.
void refuse(devsim::Simulator& sim) { sim.setReplyForm(devsim::ReplyForm::Refuse); }
void byMessage(devsim::Simulator& sim) { sim.setReplyForm(devsim::ReplyForm::Message); }

// Codes 24, 89 and 90 have texts of their own. The forms of the 90 cases pass ApplyInitForm, which
// accepts a date that is not in the calendar and a serial number of zero, so 31/02/2024 and serial
// 0 are left for the device to judge.
INSTANTIATE_TEST_SUITE_P(
    Codes, Refusal,
    ::testing::Values(
        RefusalCase{"Eeprom24Refused", [](auto& sim, auto&) { refuse(sim); sim.setEepromFault(true); }, pftForm(),
                    kStopsAtSystem, L"EEPROM device not responding"},
        RefusalCase{"Eeprom24Message", [](auto& sim, auto&) { byMessage(sim); sim.setEepromFault(true); }, pftForm(),
                    kStopsAtSystem, L"EEPROM device not responding"},
        RefusalCase{"Stored89Refused", [](auto& sim, auto&) { refuse(sim); sim.setIdentityStored(true); }, pftForm(),
                    kStopsAtMachine, L"Machine Info already stored in e2prom"},
        RefusalCase{"Stored89Message", [](auto& sim, auto&) { byMessage(sim); sim.setIdentityStored(true); }, pftForm(),
                    kStopsAtMachine, L"Machine Info already stored in e2prom"},
        RefusalCase{"Invalid90Refused", [](auto& sim, auto&) { refuse(sim); }, pftForm(L"12345678", L"31/02/2024"),
                    kStopsAtMachine, L"Machine Info not valid (verify SN, PN and Production Date)"},
        RefusalCase{"Invalid90Message", [](auto& sim, auto&) { byMessage(sim); }, pftForm(L"0", L"01/02/2024"),
                    kStopsAtMachine, L"Machine Info not valid (verify SN, PN and Production Date)"},
        // No answer at all: the message layer's own reply code.  A short time-out keeps it quick.
        RefusalCase{"OtherRefused",
                    [](auto& sim, auto& s) {
                        s.Dravo()->SetTimeout(300);
                        devsim::Faults f;
                        // The date and time go unanswered too, yet the system record still
                        // follows, so a failed 8204 does not end the run.
                        f.noAnswer = true;
                        sim.setFaults(f);
                    },
                    pftForm(), kStopsAtSystem, L"Transmit data failed"},
        // Every answer is followed by an error reply naming its command: the one of the date and
        // time is not taken for the system record's.
        RefusalCase{"OtherMessage",
                    [](auto& sim, auto&) {
                        devsim::Faults f;
                        // Code 7 has no text of its own, so the general communication text is
                        // expected.
                        f.errorReplyCode = 7;
                        sim.setFaults(f);
                    },
                    pftForm(), kStopsAtSystem,
                    L"Communication Error. Please restart device and software application."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Init, AnOldErrorReplyIsNotTakenForTheRecordsRefusal)
{
    auto s = open();
    ASSERT_EQ(tsi::ApplyInitForm(pftForm(), *s->System(), *s->Machine()), FormError::None);
    // A refusal left over from before (it names no command) waits in the queue.
    m_sim.sendErrorReply(90);
    m_sim.sendRealTime(1, 7);
    ASSERT_TRUE(s->SendDateTime()); // its answer came after them: both are queued by now
    // Completed means that what was queued before the sending does not count; a 90 still waiting
    // could otherwise pass for the machine record's refusal.
    EXPECT_EQ(tsi::SendInitialization(*s), InitOutcome::Completed);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text, tsi::kTextInitCompleted);
}

TEST_F(Init, AnErrorReplyAboutAnotherCommandIsNotThisRecordsRefusal)
{
    auto s = open();
    m_sim.sendErrorReply(89, 8204);
    // False says that no refusal of 8201 was found; the reply naming 8204 is neither reported nor
    // shown.
    EXPECT_FALSE(s->CheckDeviceReply(8201));
    EXPECT_TRUE(shown().empty());
    m_sim.sendErrorReply(89, 8204);
    m_sim.sendErrorReply(24, 8201);
    // The reply about 8204 in front does not hide the one for 8201 behind it, and the call itself
    // shows the text.
    EXPECT_TRUE(s->CheckDeviceReply(8201));
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text, L"EEPROM device not responding");
}

TEST_F(Init, ASystemInfoRefusalThatComesAfterItsWindowIsNotTakenForSuccess)
{
    // The device refuses the system record only once the machine record is on its way, after the
    // system record's reply window: that is the device's word on the earlier record, not a
    // stray message, and the initialization has not succeeded.
    auto s = open();
    ASSERT_EQ(tsi::ApplyInitForm(pftForm(), *s->System(), *s->Machine()), FormError::None);
    // SendInitialization blocks this thread, so a second one has to send the device's late answer.
    // The log was cleared in open(), so the third command is the machine record. The time limit
    // lets the thread end even if that command does not arrive.
    std::thread device([this] {
        if (m_sim.waitForCommands(3, std::chrono::seconds(10))) m_sim.sendErrorReply(24, 8201);
    });
    const InitOutcome outcome = tsi::SendInitialization(*s);
    // Joined before the fatal assertion below, since leaving the test with a joinable std::thread
    // would terminate the program.
    device.join();
    // The machine record went out, so the system record had passed its own check; the late refusal
    // alone turns the outcome.
    EXPECT_EQ(requests(), (std::vector<std::string>{"SendData 8204", "SendData 8201", "SendData 12304"}));
    EXPECT_EQ(outcome, InitOutcome::NotStored);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text, L"EEPROM device not responding");
}

TEST_F(Init, AWaitingRefusalOfTheEarlierRecordIsKeptOthersAreDropped)
{
    auto s = open();
    m_sim.sendErrorReply(89, 8204);
    m_sim.sendRealTime(1, 7);
    m_sim.sendErrorReply(24, 8201);
    m_sim.sendErrorReply(90, 12304);
    ASSERT_TRUE(s->SendDateTime()); // its answer came after them: all are queued by now
    std::uint16_t refusal = 0;
    // The count covers all four messages, the kept refusal included, though only the code for 8201
    // is handed back.
    EXPECT_EQ(s->DiscardMessages(8201, &refusal), 4u);
    EXPECT_EQ(refusal, 24);
    EXPECT_EQ(s->DiscardMessages(), 0u);
    m_sim.sendErrorReply(89, 8204);
    ASSERT_TRUE(s->SendDateTime());
    // Set back to zero, so that the 24 from the first call cannot be mistaken for a result of this
    // one.
    refusal = 0;
    EXPECT_EQ(s->DiscardMessages(8201, &refusal), 1u);
    EXPECT_EQ(refusal, 0);
}

TEST_F(Init, ASecondAttemptAfterARefusalSendsTheSameRecords)
{
    m_sim.setIdentityStored(true); // the first attempt is refused with 89
    auto s = open();
    ASSERT_EQ(tsi::ApplyInitForm(pftForm(), *s->System(), *s->Machine()), FormError::None);
    ASSERT_EQ(tsi::SendInitialization(*s), InitOutcome::NotStored);
    m_sim.setIdentityStored(false);
    ASSERT_EQ(tsi::SendInitialization(*s), InitOutcome::Completed);

    // The form was applied once and the log not cleared between the attempts, so there is one
    // payload of each record per attempt. Equal pairs show that the refused attempt left the
    // records in workstation order; otherwise the second would send the device id 5 as 05 00.
    const auto system = payloads(8201), machine = payloads(12304);
    ASSERT_EQ(system.size(), 2u);
    ASSERT_EQ(machine.size(), 2u);
    EXPECT_EQ(system[0], system[1]);
    EXPECT_EQ(machine[0], machine[1]);
    ASSERT_EQ(shown().size(), 2u);
    EXPECT_EQ(shown()[0].text, L"Machine Info already stored in e2prom");
    EXPECT_EQ(shown()[1].text, tsi::kTextInitCompleted);
}

TEST_F(Init, ALinkThatIsGoneSaysTransmitDataFailed)
{
    auto s = open();
    ASSERT_EQ(tsi::ApplyInitForm(pftForm(), *s->System(), *s->Machine()), FormError::None);
    m_sim.hangUp();
    EXPECT_EQ(tsi::SendInitialization(*s), InitOutcome::NotStored);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text, L"Transmit data failed");

    CTsiSession closed(3);   // never opened: no port, no message layer
    // A session without a port must end with the same outcome and text as a lost link, not fail on
    // the missing message layer.
    EXPECT_EQ(tsi::SendInitialization(closed), InitOutcome::NotStored);
    ASSERT_EQ(shown().size(), 2u);
    EXPECT_EQ(shown()[1].text, L"Transmit data failed");
}

// A SystemInfo that never came from the device holds zeros; before it goes back as "what was
// read", over the device's counters and reserved settings, the technician is asked.
struct NotReadCase
{
    const char* name;
    devsim::Faults faults;   // while the session opens
    bool asks;
};
void PrintTo(const NotReadCase& c, std::ostream* os)
{
    *os << c.name;
}

class NotRead : public Init, public ::testing::WithParamInterface<NotReadCase>
{
};

TEST_P(NotRead, AsksBeforeZerosGoOverTheDevicesCounters)
{
    const NotReadCase& c = GetParam();
    m_sim.setFaults(c.faults);
    CTsiSession s(3, tsi::FixedClock(kFixedTime));
    // The result of opening is not what counts here; SystemRead() below tells whether the system
    // record arrived.
    s.Open(fakeWindow());
    m_sim.clearFaults();   // the device answers what is sent from here on
    EXPECT_EQ(s.SystemRead(), !c.asks);
    // Drops what the opening may have shown, so the message counts below start from zero.
    m_messages.clear();
    m_sim.clearCommands();
    const devsim::SystemRecord device = m_sim.systemRecord();

    int passwords = 0;
    const tsi::InitDialogs dialogs{[&] { return ++passwords, true; },
                                   [](SystemInfo& sys, MachineInfo& mach) {
                                       return tsi::ApplyInitForm(pftForm(), sys, mach) == FormError::None;
                                   }};
    if (!c.asks) {
        EXPECT_EQ(tsi::OnInitialization(s, dialogs), InitOutcome::Completed);
        ASSERT_EQ(shown().size(), 1u);
        EXPECT_EQ(shown()[0].text, tsi::kTextInitCompleted);
        return;
    }

    // Answers the question about the unread record; the No must end the run before the password is
    // asked for, hence the count of zero below.
    m_messages.QueueAnswer(IDNO);
    EXPECT_EQ(tsi::OnInitialization(s, dialogs), InitOutcome::Cancelled);
    EXPECT_EQ(passwords, 0);
    EXPECT_TRUE(m_sim.commands().empty());
    EXPECT_EQ(m_sim.systemRecord(), device);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text, tsi::kTextInitNotRead);
    EXPECT_EQ(shown()[0].type, UINT(MB_YESNO | MB_ICONEXCLAMATION));

    // Yes: initialized as asked, zeros and all.
    m_messages.QueueAnswer(IDYES);
    // The same session asks again, since a No does not change that the record was not read. The
    // password is asked for just this time.
    EXPECT_EQ(tsi::OnInitialization(s, dialogs), InitOutcome::Completed);
    EXPECT_EQ(passwords, 1);
    // Bytes 78 to 159 are not form fields and go back as the session holds them. It did not read
    // them, so zeros now replace the device's own values.
    const devsim::SystemRecord written = m_sim.systemRecord();
    EXPECT_TRUE(std::all_of(written.begin() + 78, written.begin() + 160, [](std::uint8_t b) { return b == 0; }));
}

devsim::Faults refusedBegin()
{
    devsim::Faults f;
    f.refuseBegin = true;
    return f;
}
// Leaves one query without an answer, chosen by its command code: 8201 for the system record,
// 12304 for the machine record.
devsim::Faults unanswered(std::uint16_t code)
{
    devsim::Faults f;
    f.unansweredQuery = code;
    return f;
}

// The third case is the contrast: the system record arrives, so initialization goes on without a
// question although the machine record is missing.
INSTANTIATE_TEST_SUITE_P(Reads, NotRead,
                         ::testing::Values(NotReadCase{"CommunicationNotBegun", refusedBegin(), true},
                                           NotReadCase{"SystemInfoUnanswered", unanswered(8201), true},
                                           NotReadCase{"OnlyMachineInfoUnanswered", unanswered(12304), false}),
                         [](const auto& info) { return std::string(info.param.name); });
