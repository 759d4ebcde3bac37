// The system information session against the simulated device: opening, the records and their
// byte order, the date and time message and the device's error replies.
#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/textutil.h"
#include "tsi/init.h"
#include "tsi/report.h"
#include "tsi_fixture.h"

using namespace tellan;
using namespace tellan::test;
using tsi::CTsiSession;
using tsi::OpenResult;
using Ms = std::chrono::milliseconds;

namespace {

struct OpenCall
{
    std::string type;
    std::vector<int> args;
    bool operator==(const OpenCall&) const = default;
};
void PrintTo(const OpenCall& c, std::ostream* os)
{
    *os << c.type;
    for (int a : c.args) *os << " " << a;
}

// Port objects that note how they were opened.
struct RecordingUsb : CDevUSB
{
    explicit RecordingUsb(std::vector<OpenCall>* log) : log(log) {}
    bool OpenDevice(int index, int rx, int tx) override
    {
        log->push_back({"USB", {index, rx, tx}});
        return CDevUSB::OpenDevice(index, rx, tx);
    }
    bool SetSpeed(long bps) override
    {
        log->push_back({"Speed", {int(bps)}});
        return CDevUSB::SetSpeed(bps);
    }
    std::vector<OpenCall>* log;
};
struct RecordingSerial : CDevRS232
{
    explicit RecordingSerial(std::vector<OpenCall>* log) : log(log) {}
    bool OpenDevice(int port, int mode, int rx, int tx) override
    {
        log->push_back({"RS232", {port, mode, rx, tx}});
        return CDevRS232::OpenDevice(port, mode, rx, tx);
    }
    bool SetSpeed(long bps) override
    {
        log->push_back({"Speed", {int(bps)}});
        return CDevRS232::SetSpeed(bps);
    }
    std::vector<OpenCall>* log;
};

CTsiSession::PortFactory recording(std::vector<OpenCall>* log)
{
    return {[log] { return std::make_unique<RecordingUsb>(log); },
            [log] { return std::make_unique<RecordingSerial>(log); }};
}

bool allZero(std::span<const std::uint8_t> bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

using Session = SimFixture;

} // namespace

struct OpenCase
{
    int port;
    std::vector<OpenCall> expected;   // the link speed is set before the port opens
};
void PrintTo(const OpenCase& c, std::ostream* os)
{
    *os << "port " << c.port;
}

class Opening : public Session, public ::testing::WithParamInterface<OpenCase>
{
};

TEST_P(Opening, OpensThePortReadsTheRecordsAndSendsTheTime)
{
    std::vector<OpenCall> log;
    CTsiSession s(GetParam().port, tsi::FixedClock(kFixedTime), recording(&log));
    ASSERT_EQ(s.Open(fakeWindow()), OpenResult::Ready);
    EXPECT_EQ(log, GetParam().expected);
    EXPECT_EQ(s.Port()->OpenedPath(), m_sim.slavePath());
    EXPECT_TRUE(s.Communicating());
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(m_sim.programFileName(), "micropro.pfn");
    EXPECT_EQ(m_sim.beginMode(), 9);
    EXPECT_EQ(requests(), (std::vector<std::string>{"Begin", "Query 8201", "Query 12304", "Query 2129", "SendData 8204"}));
    EXPECT_EQ(m_sim.lastDateTime(), "05/03/2024 09:07:01");
    EXPECT_EQ(m_sim.commands().back().payload.size(), 19u);  // no terminating zero
    EXPECT_EQ(s.Dravo()->SetTimeout(1000), tsi::kTimeout);
}

INSTANTIATE_TEST_SUITE_P(Ports, Opening,
                         ::testing::Values(OpenCase{70, {{"Speed", {9600}}, {"USB", {1, 8192, 8192}}}},
                                           OpenCase{3, {{"Speed", {9600}}, {"RS232", {3, 3, 8192, 8192}}}}),
                         [](const auto& info) { return "Port" + std::to_string(info.param.port); });

TEST_F(Session, APortThatDoesNotOpenSaysSoAndKeepsNoObjects)
{
    ScopedEnv com4("TELLAN_PORT_COM4", (m_dir.path() / "no-such-tty").string());
    std::vector<OpenCall> log;
    CTsiSession s(4, tsi::FixedClock(kFixedTime), recording(&log));
    EXPECT_EQ(s.Open(fakeWindow()), OpenResult::PortNotOpened);
    EXPECT_EQ(log, (std::vector<OpenCall>{{"Speed", {9600}}, {"RS232", {4, 3, 8192, 8192}}}));
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text, L"Communication Error.\nPlease check communication port.");
    EXPECT_EQ(shown()[0].icon(), UINT(MB_ICONEXCLAMATION));
    EXPECT_EQ(s.Port(), nullptr);
    EXPECT_EQ(s.Dravo(), nullptr);
    EXPECT_FALSE(s.SendDateTime());
    EXPECT_FALSE(s.CheckDeviceReply());
    EXPECT_TRUE(m_sim.commands().empty());
}

TEST_F(Session, CommunicationThatDoesNotBeginLeavesTheRecordsZeroAndTheReportWorking)
{
    devsim::Faults silent;
    silent.noAnswer = true;
    m_sim.setFaults(silent);
    CTsiSession s(3, tsi::FixedClock(kFixedTime));
    EXPECT_EQ(s.Open(fakeWindow()), OpenResult::NotBegun);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text, L"Communication Error. Please restart application");
    EXPECT_EQ(shown()[0].icon(), UINT(MB_ICONEXCLAMATION));
    EXPECT_FALSE(s.Communicating());
    ASSERT_NE(s.Port(), nullptr);
    EXPECT_TRUE(s.Port()->IsDeviceOpen());
    EXPECT_TRUE(allZero(*s.System()));
    EXPECT_TRUE(allZero(*s.Machine()));
    EXPECT_EQ(s.ConnectorVersion(), 100);
    EXPECT_EQ(requests(), std::vector<std::string>{"Begin"});   // nothing read, no time sent
    EXPECT_EQ(s.Dravo()->SetTimeout(1000), tsi::kTimeout);

    const std::string report = tsi::BuildReport({*s.System(), *s.Machine(), s.ConnectorVersion()},
                                                tsi::ReportIniPath(), s.GetClock());
    EXPECT_NE(report.find("Device ID: \t\t\t\t0\r\n"), std::string::npos);
    EXPECT_NE(report.find("Connector Board Version: \t\t1.0\r\n"), std::string::npos);
}

TEST_F(Session, RecordsAreTheDevicesInWorkstationOrder)
{
    const records::SystemInfo system = deviceSystem();
    const records::MachineInfo machine = deviceMachine();
    CTsiSession s(3, tsi::FixedClock(kFixedTime));
    ASSERT_EQ(s.Open(fakeWindow()), OpenResult::Ready);

    records::SystemInfo expectedSystem = system;
    records::MachineInfo expectedMachine = machine;
    records::swapByteOrder(expectedSystem);
    records::swapByteOrder(expectedMachine);
    EXPECT_EQ(*s.System(), expectedSystem);
    EXPECT_EQ(*s.Machine(), expectedMachine);
    EXPECT_EQ(s.ConnectorVersion(), 120);

    // The device sends the bootloader version as 0x00 0x17.
    ASSERT_EQ(system[38], 0x00);
    ASSERT_EQ(system[39], 0x17);
    EXPECT_EQ(tsi::FormatTenths(std::uint16_t((*s.System())[38] | ((*s.System())[39] << 8))), L"2.3");
}

TEST_F(Session, LargestValuesReadUnsigned)
{
    devsim::SystemRecord r = m_sim.systemRecord();
    for (std::size_t o = 84; o < 160; o += 2) r[o] = r[o + 1] = 0xFF;   // every counter 65535
    r[78] = r[79] = 0xFF;                                                 // switch-on count
    r[80] = 0xFF, r[81] = 0xFF, r[82] = 0xFF, r[83] = 0xF0;               // operation time
    m_sim.setSystemRecord(r);
    m_sim.setConnectorVersion(std::nullopt);                              // 2129 unanswered

    CTsiSession s(3, tsi::FixedClock(kFixedTime));
    ASSERT_EQ(s.Open(fakeWindow()), OpenResult::Ready);
    const auto& sys = *s.System();
    for (std::size_t o = 84; o < 160; o += 2)
        EXPECT_EQ(records::readUnsigned(sys, o, 2, records::Order::Workstation), 65535u) << "offset " << o;
    EXPECT_EQ(records::readUnsigned(sys, 78, 2, records::Order::Workstation), 65535u);
    EXPECT_EQ(records::readUnsigned(sys, 80, 4, records::Order::Workstation), 4294967280u);
    EXPECT_EQ(s.ConnectorVersion(), 100);

    const std::string report = tsi::BuildReport({sys, *s.Machine(), s.ConnectorVersion()}, tsi::ReportIniPath(),
                                                s.GetClock());
    EXPECT_NE(report.find("FVC: \t\t\t\t\t65535\r\n"), std::string::npos);
    EXPECT_NE(report.find("Operation Time (min): \t\t\t4294967280\r\n"), std::string::npos);
    EXPECT_NE(report.find("Turbine 18 Calibrations: \t\t65535/65535\r\n"), std::string::npos);
    EXPECT_NE(report.find("Connector Board Version: \t\t1.0\r\n"), std::string::npos);
}

TEST_F(Session, AFailedReadKeepsWhatTheRecordsHeld)
{
    CTsiSession s(3, tsi::FixedClock(kFixedTime));
    ASSERT_EQ(s.Open(fakeWindow()), OpenResult::Ready);
    const records::SystemInfo system = *s.System();
    const records::MachineInfo machine = *s.Machine();
    devsim::Faults silent;
    silent.noAnswer = true;
    m_sim.setFaults(silent);
    EXPECT_FALSE(s.ReadDeviceInfo());
    EXPECT_EQ(*s.System(), system);
    EXPECT_EQ(*s.Machine(), machine);
}

// The opening's reads stop silently at the first query the device does not answer; the date and
// time still go out, and a version that was not read is 100.
struct UnansweredCase
{
    const char* name;
    std::uint16_t code;
    std::vector<std::string> requests;
    bool systemRead, machineRead;
};
void PrintTo(const UnansweredCase& c, std::ostream* os)
{
    *os << c.name;
}

class Unanswered : public Session, public ::testing::WithParamInterface<UnansweredCase>
{
};

TEST_P(Unanswered, StopsTheReadingSilentlyAndStillSendsTheTime)
{
    const UnansweredCase& c = GetParam();
    devsim::Faults f;
    f.unansweredQuery = c.code;
    m_sim.setFaults(f);
    records::SystemInfo system = deviceSystem();
    records::MachineInfo machine = deviceMachine();
    records::swapByteOrder(system);
    records::swapByteOrder(machine);

    CTsiSession s(3, tsi::FixedClock(kFixedTime));
    EXPECT_EQ(s.Open(fakeWindow()), OpenResult::Ready);
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(requests(), c.requests);
    EXPECT_EQ(m_sim.lastDateTime(), "05/03/2024 09:07:01");
    EXPECT_EQ(s.SystemRead(), c.systemRead);
    EXPECT_EQ(*s.System(), c.systemRead ? system : records::SystemInfo{});
    EXPECT_EQ(*s.Machine(), c.machineRead ? machine : records::MachineInfo{});
    EXPECT_EQ(s.ConnectorVersion(), 100);
}

INSTANTIATE_TEST_SUITE_P(
    Queries, Unanswered,
    ::testing::Values(
        UnansweredCase{"SystemInfo", 8201, {"Begin", "Query 8201", "SendData 8204"}, false, false},
        UnansweredCase{"MachineInfo", 12304, {"Begin", "Query 8201", "Query 12304", "SendData 8204"}, true, false},
        UnansweredCase{"Version", 2129, {"Begin", "Query 8201", "Query 12304", "Query 2129", "SendData 8204"}, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Every word the conversion reverses, written out independently of the record description.
struct Word
{
    std::size_t offset, width;
};
std::vector<Word> systemWords()
{
    std::vector<Word> w = {{0, 4}, {4, 4}, {8, 4}, {12, 4}, {80, 4}, {38, 2}, {40, 2}, {42, 2}, {44, 2}, {46, 2},
                           {48, 2}, {52, 2}, {54, 2}, {56, 2}, {58, 2}, {60, 2}, {62, 2}, {68, 2}, {78, 2}};
    for (std::size_t o = 84; o <= 158; o += 2) w.push_back({o, 2});
    return w;
}
const std::vector<Word> kMachineWords = {{0, 2}, {16, 4}};

template <std::size_t N>
void expectSwapped(const std::array<std::uint8_t, N>& before, const std::array<std::uint8_t, N>& after,
                   const std::vector<Word>& words)
{
    std::vector<int> expected(N);
    for (std::size_t i = 0; i < N; ++i) expected[i] = before[i];
    for (const Word& w : words)
        for (std::size_t k = 0; k < w.width; ++k) expected[w.offset + k] = before[w.offset + w.width - 1 - k];
    for (std::size_t i = 0; i < N; ++i) EXPECT_EQ(after[i], expected[i]) << "byte " << i;
}

TEST_F(TsiFixture, SwapByteOrderTouchesOnlyTheListedWordsAndTwiceIsTheIdentity)
{
    CTsiSession s(3);
    for (std::size_t i = 0; i < s.System()->size(); ++i) (*s.System())[i] = std::uint8_t(i + 1);
    for (std::size_t i = 0; i < s.Machine()->size(); ++i) (*s.Machine())[i] = std::uint8_t(0x80 + i);
    const records::SystemInfo system = *s.System();
    const records::MachineInfo machine = *s.Machine();

    s.SwapByteOrder();
    expectSwapped(system, *s.System(), systemWords());
    expectSwapped(machine, *s.Machine(), kMachineWords);
    s.SwapByteOrder();
    EXPECT_EQ(*s.System(), system);
    EXPECT_EQ(*s.Machine(), machine);
}

TEST_F(Session, ReservedBytesSurviveAReadAndALaterWrite)
{
    m_sim.setIdentityWrite(devsim::IdentityWrite::Accept);
    const records::SystemInfo system = deviceSystem();
    const records::MachineInfo machine = deviceMachine();
    CTsiSession s(3, tsi::FixedClock(kFixedTime));
    ASSERT_EQ(s.Open(fakeWindow()), OpenResult::Ready);

    // What the initialization sends: copies in the device's order.
    records::SystemInfo sysCopy = *s.System();
    records::MachineInfo machCopy = *s.Machine();
    CTsiSession::SwapByteOrder(sysCopy, machCopy);
    unsigned short reply = 0;
    ASSERT_TRUE(s.Dravo()->SendData(s.Port(), records::kSystemInfoCode, sysCopy.data(), 198, &reply));
    ASSERT_TRUE(s.Dravo()->SendData(s.Port(), records::kMachineInfoCode, machCopy.data(), 32, &reply));
    EXPECT_FALSE(s.CheckDeviceReply());

    const records::SystemInfo stored = deviceSystem();
    EXPECT_TRUE(std::equal(system.begin(), system.begin() + 198, stored.begin()));
    EXPECT_EQ(deviceMachine(), machine);
    for (std::size_t i = 0; i < 38; ++i) EXPECT_EQ(stored[i], system[i]) << "reserved byte " << i;
}

TEST_F(Session, SendDateTimeNeedsATime)
{
    std::optional<tsi::LocalTime> now;
    CTsiSession s(3, [&now] { return now; });
    ASSERT_EQ(s.Open(fakeWindow()), OpenResult::Ready);
    EXPECT_EQ(requests().back(), "Query 2129");   // no time, nothing sent
    m_sim.clearCommands();
    now = tsi::LocalTime{1999, 12, 31, 23, 59, 58};
    EXPECT_TRUE(s.SendDateTime());
    EXPECT_EQ(m_sim.lastDateTime(), "31/12/1999 23:59:58");
    now = tsi::LocalTime{2024, 13, 1, 0, 0, 0};
    EXPECT_FALSE(s.SendDateTime());
    EXPECT_EQ(requests(), std::vector<std::string>{"SendData 8204"});
}

// CheckDeviceReply: the device's error reply (or none) after a record was acknowledged.
struct ReplyCase
{
    const char* name;
    std::optional<std::uint16_t> code;  // nothing: no reply
    const wchar_t* text;                // nullptr: no message, success
};
void PrintTo(const ReplyCase& c, std::ostream* os)
{
    *os << c.name;
}

class DeviceReply : public Session, public ::testing::WithParamInterface<ReplyCase>
{
};

TEST_P(DeviceReply, ShowsTheTextOfTheCode)
{
    CTsiSession s(3, tsi::FixedClock(kFixedTime));
    ASSERT_EQ(s.Open(fakeWindow()), OpenResult::Ready);
    m_sim.sendRealTime(1, 7);   // a stray sample first is not the answer
    if (GetParam().code) m_sim.sendErrorReply(*GetParam().code);
    const auto t0 = std::chrono::steady_clock::now();
    const bool refused = s.CheckDeviceReply();
    const auto elapsed = std::chrono::steady_clock::now() - t0;
    if (!GetParam().text) {
        EXPECT_FALSE(refused);
        EXPECT_TRUE(shown().empty());
        EXPECT_GE(elapsed, tsi::kReplyWindow);   // it waited the whole window
        return;
    }
    EXPECT_TRUE(refused);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text, GetParam().text);
    EXPECT_EQ(shown()[0].type, UINT(MB_OK));
}

INSTANTIATE_TEST_SUITE_P(
    Codes, DeviceReply,
    ::testing::Values(ReplyCase{"None", std::nullopt, nullptr},
                      ReplyCase{"Zero", 0, nullptr},
                      ReplyCase{"Eeprom", 24, L"EEPROM device not responding"},
                      ReplyCase{"AlreadyStored", 89, L"Machine Info already stored in e2prom"},
                      ReplyCase{"NotValid", 90, L"Machine Info not valid (verify SN, PN and Production Date)"},
                      ReplyCase{"Other", 7, L"Communication Error. Please restart device and software application."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Session, AnErrorReplyLaterThanTheAcknowledgementIsCaught)
{
    CTsiSession s(3, tsi::FixedClock(kFixedTime));
    ASSERT_EQ(s.Open(fakeWindow()), OpenResult::Ready);
    ASSERT_TRUE(s.SendDateTime());   // acknowledged
    // The device's refusal comes 150 ms after its acknowledgement; that delay is the case itself.
    std::thread device([this] {
        std::this_thread::sleep_for(Ms(150));
        m_sim.sendErrorReply(90);
    });
    const bool refused = s.CheckDeviceReply();
    device.join();
    EXPECT_TRUE(refused);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text, L"Machine Info not valid (verify SN, PN and Production Date)");
}

TEST_F(Session, ARecordRefusedByMessageIsCaught)
{
    // The identity is stored already; the device acknowledges and then refuses with 89.
    m_sim.setReplyForm(devsim::ReplyForm::Message);
    CTsiSession s(3, tsi::FixedClock(kFixedTime));
    ASSERT_EQ(s.Open(fakeWindow()), OpenResult::Ready);
    records::SystemInfo sysCopy = *s.System();
    records::MachineInfo machCopy = *s.Machine();
    CTsiSession::SwapByteOrder(sysCopy, machCopy);
    unsigned short reply = 0xAAAA;
    ASSERT_TRUE(s.Dravo()->SendData(s.Port(), records::kMachineInfoCode, machCopy.data(), 32, &reply));
    EXPECT_TRUE(s.CheckDeviceReply());
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text, L"Machine Info already stored in e2prom");
}

// Whether the busy cursor was up at each use of the link and at each message shown.
struct CursorWatch
{
    std::vector<bool> device, messages;
};
struct WatchedSerial : CDevRS232
{
    explicit WatchedSerial(CursorWatch* watch) : watch(watch) {}
    std::shared_ptr<link::ByteChannel> Channel() const override
    {
        watch->device.push_back(CCurs::Depth() > 0);
        return CDevRS232::Channel();
    }
    CursorWatch* watch;
};
struct WatchedMessages : ScriptedMessages
{
    explicit WatchedMessages(CursorWatch* watch) : watch(watch) {}
    int MessageBox(HWND owner, const CString& text, const CString& caption, UINT type) override
    {
        watch->messages.push_back(CCurs::Depth() > 0);
        return ScriptedMessages::MessageBox(owner, text, caption, type);
    }
    CursorWatch* watch;
};

struct CursorCase
{
    const char* name;
    int port;
    const char* fault;        // devsim fault, "none" for none
    std::size_t messages;     // shown by Open and a CheckDeviceReply after it
};
void PrintTo(const CursorCase& c, std::ostream* os)
{
    *os << c.name;
}

class BusyCursor : public Session, public ::testing::WithParamInterface<CursorCase>
{
};

// The window takes no input while the device answers (each call up to its time-out): the busy
// cursor is up for every call, and down for every message.
TEST_P(BusyCursor, IsUpWhileTheDeviceWorksAndDownForMessages)
{
    const CursorCase& c = GetParam();
    ScopedEnv com4("TELLAN_PORT_COM4", (m_dir.path() / "no-such-tty").string());
    devsim::Faults faults;
    ASSERT_TRUE(devsim::parseFault(c.fault, faults));
    m_sim.setFaults(faults);
    CursorWatch watch;
    WatchedMessages messages(&watch);
    CTsiSession s(c.port, tsi::FixedClock(kFixedTime),
                  {{}, [&watch] { return std::make_unique<WatchedSerial>(&watch); }});
    s.Open(fakeWindow());
    if (s.Communicating()) m_sim.sendErrorReply(90);
    s.CheckDeviceReply();
    EXPECT_EQ(CCurs::Depth(), 0);
    EXPECT_EQ(watch.messages, std::vector<bool>(c.messages, false));
    if (c.port != 4) {
        EXPECT_FALSE(watch.device.empty());
    }
    EXPECT_EQ(std::count(watch.device.begin(), watch.device.end(), false), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Opening, BusyCursor,
    ::testing::Values(CursorCase{"Refused", 3, "none", 1},                // the error reply's text
                      CursorCase{"NotBegun", 3, "nobegin", 1},            // "...Please restart application"
                      CursorCase{"Unanswered", 3, "noanswer=12304", 1},
                      CursorCase{"PortNotOpened", 4, "none", 1}),         // "...check communication port."
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Session, TheBusyCursorIsUpWhileInitializationSendsAndDownForItsMessages)
{
    // A device that takes the identity (the completion message) and one that refuses it (89).
    for (const bool stored : {false, true}) {
        SCOPED_TRACE(stored ? "refused" : "stored");
        m_sim.setIdentityStored(stored);
        CursorWatch watch;
        WatchedMessages messages(&watch);
        CTsiSession s(3, tsi::FixedClock(kFixedTime), {{}, [&watch] { return std::make_unique<WatchedSerial>(&watch); }});
        ASSERT_EQ(s.Open(fakeWindow()), OpenResult::Ready);
        tsi::InitForm form = tsi::DefaultInitForm();
        form.partNumber = 1;
        form.serialNumber = L"12345678";
        form.productionDate = L"01/02/2024";
        ASSERT_EQ(tsi::ApplyInitForm(form, *s.System(), *s.Machine()), tsi::FormError::None);
        watch.device.clear();
        EXPECT_EQ(tsi::SendInitialization(s), stored ? tsi::InitOutcome::NotStored : tsi::InitOutcome::Completed);
        EXPECT_EQ(CCurs::Depth(), 0);
        EXPECT_EQ(watch.messages, std::vector<bool>{false});
        EXPECT_FALSE(watch.device.empty());
        EXPECT_EQ(std::count(watch.device.begin(), watch.device.end(), false), 0);
    }
}

TEST(ReplyTexts, SendFailuresShareTheRecordTextsButTheLast)
{
    EXPECT_STREQ(tsi::SendFailureText(24), L"EEPROM device not responding");
    EXPECT_STREQ(tsi::SendFailureText(89), L"Machine Info already stored in e2prom");
    EXPECT_STREQ(tsi::SendFailureText(90), L"Machine Info not valid (verify SN, PN and Production Date)");
    EXPECT_STREQ(tsi::SendFailureText(0xFFFF), L"Transmit data failed");
}
