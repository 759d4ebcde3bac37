// The device object on a link: opening and closing the port, communication, parameters, modes
// and tests.
#include <gtest/gtest.h>

#include <filesystem>

#include "brevan/calibsignal.h"
#include "brevan/params.h"
#include "library.h"
#include "link_fixture.h"

using namespace tellan::test;
using tellan::devsim::ScopedPort;
namespace proto = tellan::link::proto;

namespace {

// Drives a device object against a simulated device and checks both ends of the link: what the
// call returned and left in the object, and which requests, parameters and modes the simulator
// recorded. Most tests open COM3 through the fixture, which then clears the log, so the request
// kinds listed here are those of the calls under test. Message boxes go to a scripted recorder,
// where a test can count them. The busy flags of the parameter reads live outside the device
// object, so a test that sets one must clear it again.
constexpr auto kBegin = std::uint8_t(proto::Request::Begin);
constexpr auto kHardReset = std::uint8_t(proto::Request::HardReset);
constexpr auto kQuery = std::uint8_t(proto::Request::Query);
constexpr auto kModeChange = std::uint8_t(proto::Request::ModeChange);
constexpr auto kStartTest = std::uint8_t(proto::Request::StartTest);
constexpr auto kEndTest = std::uint8_t(proto::Request::EndTest);

class DeviceTest : public LinkFixture
{
};

TEST_F(DeviceTest, OpenStoresTheOwnerAndAnOpenDeviceIsNotOpenedAgain)
{
    TestDevice device;
    EXPECT_EQ(device.GetMainWnd(), nullptr);
    ASSERT_TRUE(device.OpenCommunicationPort(fakeWindow(1), 3));
    EXPECT_TRUE(device.IsPortOpen());
    EXPECT_FALSE(device.usb());
    EXPECT_EQ(device.GetMainWnd(), fakeWindow(1));
    CDevice* port = device.port();
    CDravo* link = device.link();
    // The pointers and the connection count are kept to prove that the second open reuses the link
    // instead of building an equal one.
    const auto connections = m_sim.stats().connections;

    // The port number is ignored while the link is open: asking for port 1 succeeds on COM3 and
    // only replaces the owner window.
    EXPECT_TRUE(device.OpenCommunicationPort(fakeWindow(2), 1));
    EXPECT_EQ(device.port(), port);
    EXPECT_EQ(device.link(), link);
    EXPECT_EQ(device.GetMainWnd(), fakeWindow(2));
    EXPECT_EQ(m_sim.stats().connections, connections);
    EXPECT_TRUE(m_messages.shown().empty());

    device.ClosePort();
    EXPECT_FALSE(device.IsPortOpen());
    EXPECT_EQ(device.port(), nullptr);
    EXPECT_EQ(device.link(), nullptr);
    EXPECT_EQ(device.GetMainWnd(), nullptr);
    device.ClosePort(); // closed already: only the owner is cleared
    EXPECT_EQ(device.port(), nullptr);
}

TEST_F(DeviceTest, PortSeventyOpensUsbWhateverSerialPortsExist)
{
    const std::string nowhere = (m_dir.path() / "no-such-tty").string();
    // COM3 now leads nowhere and only USB leads to the simulator, so the open can succeed only if
    // the port number selects USB.
    ScopedPort com3("COM3", nowhere);
    ScopedPort usb("USB", m_sim.slavePath());
    TestDevice device;
    ASSERT_TRUE(device.OpenCommunicationPort(fakeWindow(7), PORT_USB));
    EXPECT_TRUE(device.usb());
    // A value that arrives in the simulator shows that the link works, not just that the port
    // opened.
    EXPECT_TRUE(device.SendParameter(PAR_TIMER_RATE, 300));
    EXPECT_EQ(m_sim.param(PAR_TIMER_RATE), 300);
}

TEST_F(DeviceTest, PortThatDoesNotOpenLeavesNothingAndWarnsOnce)
{
    ScopedPort com4("COM4", (m_dir.path() / "no-such-tty").string());
    TestDevice device;
    EXPECT_FALSE(device.OpenCommunicationPort(fakeWindow(4), 4));
    EXPECT_FALSE(device.IsPortOpen());
    EXPECT_EQ(device.port(), nullptr);
    EXPECT_EQ(device.link(), nullptr);
    EXPECT_EQ(device.GetMainWnd(), nullptr);
    const auto shown = m_messages.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, MultiRes().GetMessage(15025));
    // Guards the comparison above, which two empty texts would pass if the language resources were
    // not loaded.
    EXPECT_FALSE(shown[0].text.IsEmpty());
    EXPECT_EQ(shown[0].icon(), UINT(MB_ICONEXCLAMATION));
    // The type word also carries the icon bits; the mask leaves the buttons alone.
    EXPECT_EQ(shown[0].type & MB_TYPEMASK, UINT(MB_OK));
    // Nothing was held open: the device object is usable on a port that works.
    EXPECT_TRUE(device.OpenCommunicationPort(fakeWindow(3), 3));
    // Still the one warning from before: a successful open shows nothing.
    EXPECT_EQ(m_messages.shown().size(), 1u);
}

// A failed open leaves the owner window as it was; closing the closed device clears it.
TEST_F(DeviceTest, FailedOpenKeepsTheOwnerAndCloseOfTheClosedDeviceClearsIt)
{
    TestDevice device;
    open(device);
    EXPECT_EQ(device.GetMainWnd(), fakeWindow(0x100));
    m_sim.hangUp();
    EXPECT_FALSE(device.ModeChange(0, 1)); // the link notices the loss
    ScopedPort com3("COM3", (m_dir.path() / "no-such-tty").string());
    // The lost port and link are removed even though no new ones take their place. The owner stays
    // 0x100 from the first open and does not become the 5 of this failed call.
    EXPECT_FALSE(device.OpenCommunicationPort(fakeWindow(5), 3));
    EXPECT_EQ(device.port(), nullptr);
    EXPECT_EQ(device.link(), nullptr);
    EXPECT_EQ(device.GetMainWnd(), fakeWindow(0x100));
    // The one message comes from the failed open; losing the link shows none.
    EXPECT_EQ(m_messages.shown().size(), 1u);
    device.ClosePort();
    EXPECT_EQ(device.GetMainWnd(), nullptr);
}

TEST_F(DeviceTest, LinkLostWhileOpenIsReplacedByTheNextOpen)
{
    TestDevice device;
    open(device);
    m_sim.hangUp();
    EXPECT_FALSE(device.ModeChange(0, 1)); // the link notices the loss on its next exchange
    EXPECT_FALSE(device.IsPortOpen());
    // The device is back on another terminal: the next open makes a new link in place of the
    // lost one (the sanitizer build would report the old objects if they were dropped).
    tellan::devsim::Simulator other;
    ASSERT_TRUE(other.start());
    // Replaces the fixture's COM3 from here on. It is declared after the second simulator, so the
    // port name is released before the terminal behind it goes away.
    ScopedPort com3("COM3", other.slavePath());
    ASSERT_TRUE(device.OpenCommunicationPort(fakeWindow(9), 3));
    EXPECT_EQ(device.GetMainWnd(), fakeWindow(9));
    // The value is looked for in the second simulator, since the first one has been hung up.
    EXPECT_TRUE(device.SendParameter(PAR_TIMER_RATE, 400));
    EXPECT_EQ(other.param(PAR_TIMER_RATE), 400);
    EXPECT_TRUE(m_messages.shown().empty());
}

TEST_F(DeviceTest, ClosedDeviceRefusesEverythingWithoutSending)
{
    TestDevice device;
    // A value no call here may change; a refused read must leave the caller's variable alone.
    int value = 77;
    EXPECT_FALSE(device.SendParameter(PAR_TIMER_RATE, 1));
    EXPECT_FALSE(device.PeekParametro(PAR_TIMER_RATE, value));
    EXPECT_EQ(value, 77);
    EXPECT_FALSE(device.ModeChange(0, 1));
    EXPECT_FALSE(device.EndTest());
    EXPECT_FALSE(device.ExecuteTest(0));
    EXPECT_FALSE(device.TransmitProgram());
    EXPECT_FALSE(device.BeginCommunication(L"micropro32.bit"));
    EXPECT_FALSE(device.PrepareControlPanel());
    EXPECT_FALSE(device.SendERGOCalibrationData());
    EXPECT_FALSE(device.ExecControlPanel(nullptr));
    EXPECT_FALSE(device.ExecFlowmeterCalibration(0));
    // The simulator was ready on COM3 all the time, so an empty log means that no call opened the
    // port by itself.
    EXPECT_TRUE(m_sim.commands().empty());
}

TEST_F(DeviceTest, ParameterReadsAreHighByteFirstAndNeverNegative)
{
    TestDevice device;
    open(device);
    struct Case { std::uint16_t stored; int read; };
    // 0x1234 is 18 * 256 + 52 = 4660. 0x00FF read in the wrong byte order would give 65280, and
    // 0xFFFF taken as signed would give -1.
    for (const Case c : {Case{0x1234, 4660}, Case{0xFFFF, 65535}, Case{0, 0}, Case{0x00FF, 255}}) {
        m_sim.setParam(0x0900, c.stored);
        // No read gives a negative number, so a -7 left over would show that the value was not
        // stored.
        int value = -7;
        EXPECT_TRUE(device.PeekParametro(0x0900, value));
        EXPECT_EQ(value, c.read);
        value = -7;
        // The free function is a second way to the same parameter and must agree with the method.
        EXPECT_TRUE(QueryParamWord(device.port(), device.link(), 0x0900, value));
        EXPECT_EQ(value, c.read);
    }
}

TEST_F(DeviceTest, ReadsInProgressRefuseASecondReadOfTheirOwnKindOnly)
{
    TestDevice device;
    open(device);
    m_sim.setParam(0x0900, 4660);
    int value = 5;
    // Stands in for a read under way, as when a second read starts while the first still waits.
    // The checks up to the reset are EXPECTs, so a failure cannot skip the reset and leave later
    // reads refused.
    brevan::detail::PeekBusy() = true;
    EXPECT_FALSE(device.PeekParametro(0x0900, value));
    EXPECT_EQ(value, 5);
    EXPECT_TRUE(m_sim.commands().empty());
    EXPECT_TRUE(QueryParamWord(device.port(), device.link(), 0x0900, value));
    EXPECT_EQ(value, 4660);
    brevan::detail::PeekBusy() = false;

    value = 5;
    m_sim.clearCommands();
    brevan::detail::QueryBusy() = true;
    EXPECT_FALSE(QueryParamWord(device.port(), device.link(), 0x0900, value));
    EXPECT_EQ(value, 5);
    EXPECT_TRUE(m_sim.commands().empty());
    // The two kinds of read have separate flags, so this one goes through while the other kind is
    // marked busy.
    EXPECT_TRUE(device.PeekParametro(0x0900, value));
    EXPECT_EQ(value, 4660);
    brevan::detail::QueryBusy() = false;
    // One query for two calls: the refused read sent nothing.
    EXPECT_EQ(kinds(), (std::vector<std::uint8_t>{kQuery}));
}

TEST_F(DeviceTest, FailedReadLeavesTheValueAndClearsTheBusyFlag)
{
    TestDevice device;
    open(device);
    m_sim.setFaults({.noAnswer = true});
    int value = 9;
    EXPECT_FALSE(device.PeekParametro(0x0900, value));
    EXPECT_EQ(value, 9);
    // A flag left set after a failure would refuse every later read of this kind, though the link
    // still works, as the next read shows.
    EXPECT_FALSE(brevan::detail::PeekBusy());
    m_sim.clearFaults();
    m_sim.setParam(0x0900, 3);
    EXPECT_TRUE(device.PeekParametro(0x0900, value));
    EXPECT_EQ(value, 3);
}

TEST_F(DeviceTest, ParameterWritesGoOutAsTheirLowSixteenBits)
{
    TestDevice device;
    open(device);
    EXPECT_TRUE(device.SendParameter(0x10000 + PAR_TIMER_RATE, 500));
    EXPECT_TRUE(SendParamWord(device.port(), device.link(), SignalParamCode(SIGNAL_O2, SUBPAR_ZERO), -20));
    EXPECT_TRUE(SendParamWord(device.port(), device.link(), PAR_DOSIMETER_TIME, 65536 + 600));
    // Codes and values are cut to 16 bits without an error: 0x10000 drops out of the first code,
    // -20 becomes 65536 - 20 = 0xFFEC, and 65536 + 600 becomes 600. Code 845 is signal 13 * 64 +
    // sub-parameter 13.
    EXPECT_EQ(writes(), (Writes{{PAR_TIMER_RATE, 500}, {845, 0xFFEC}, {PAR_DOSIMETER_TIME, 600}}));
}

TEST_F(DeviceTest, ModeChangeAndTests)
{
    TestDevice device;
    open(device);
    EXPECT_TRUE(device.ModeChange(2, 2));
    EXPECT_EQ(m_sim.mode(), 2);
    EXPECT_EQ(m_sim.subMode(), 2);
    EXPECT_TRUE(device.ExecuteTest(0x10003)); // low 16 bits
    EXPECT_EQ(m_sim.runningTest(), std::optional<std::uint16_t>(3));
    // Starting a test also moves the device to mode 0, sub-mode 1, away from the 2 and 2 set
    // above.
    EXPECT_EQ(m_sim.mode(), 0);
    EXPECT_EQ(m_sim.subMode(), 1);
    EXPECT_TRUE(device.EndTest());
    EXPECT_EQ(m_sim.runningTest(), std::nullopt);
    // The second mode change is the one sent by ExecuteTest, after the start request.
    EXPECT_EQ(kinds(), (std::vector<std::uint8_t>{kModeChange, kStartTest, kModeChange, kEndTest}));
}

TEST_F(DeviceTest, FailedTestStartStillChangesMode)
{
    TestDevice device;
    open(device);
    m_sim.setFaults({.noAnswer = true});
    EXPECT_FALSE(device.ExecuteTest(4));
    auto k = kinds();
    // Unanswered requests are sent again, so the log holds runs of the same kind. Dropping equal
    // neighbours leaves the order of the steps, whatever the number of retries.
    k.erase(std::unique(k.begin(), k.end()), k.end());
    EXPECT_EQ(k, (std::vector<std::uint8_t>{kStartTest, kModeChange}));
    EXPECT_TRUE(device.IsPortOpen()); // left open for the caller
}

TEST_F(DeviceTest, CommunicationStartAndResetOnFailure)
{
    TestDevice device;
    open(device);
    EXPECT_TRUE(device.BeginCommunication(L"micropro32.bit"));
    EXPECT_EQ(m_sim.programFileName(), "micropro32.bit");
    EXPECT_EQ(m_sim.beginMode(), -1);
    EXPECT_EQ(kinds(), (std::vector<std::uint8_t>{kBegin}));

    // Without this the successful Begin above would be mixed with those of the failing attempt.
    m_sim.clearCommands();
    m_sim.setFaults({.noAnswer = true});
    EXPECT_FALSE(device.BeginCommunication(L"micropro32.bit"));
    auto k = kinds();
    k.erase(std::unique(k.begin(), k.end()), k.end());
    // When Begin gets no answer a hard reset follows, and the port stays open for another try.
    EXPECT_EQ(k, (std::vector<std::uint8_t>{kBegin, kHardReset}));
    EXPECT_TRUE(device.IsPortOpen());
}

TEST_F(DeviceTest, TransmitProgramSendsTheProgramFile)
{
    std::string image;
    // The factor 7 is odd, so any 256 bytes in a row hold each byte value once, zero and line ends
    // included. A transfer that treats the file as text or stops at a zero would show.
    for (int i = 0; i < 700; ++i) image.push_back(char(i * 7));
    write("MICROPRO.PFN", image);
    TestDevice device;
    open(device);
    EXPECT_TRUE(device.TransmitProgram());
    const auto received = m_sim.programImage();
    // Comparing whole strings checks the length too: exactly 700 bytes, with no padding after the
    // last block.
    EXPECT_EQ(std::string(received.begin(), received.end()), image);
}

TEST_F(DeviceTest, HeadlessControlPanelRunsTheDeviceSideThenClosesThePort)
{
    TestDevice device;
    open(device);
    EXPECT_FALSE(device.ExecControlPanel(nullptr)); // no dialog without a user interface
    EXPECT_FALSE(device.IsPortOpen());
    EXPECT_EQ(m_sim.param(PAR_OPERATING_SELECTION), 0);
    const auto k = kinds();
    // front() must not be called on an empty list.
    ASSERT_FALSE(k.empty());
    EXPECT_EQ(k.front(), kBegin);

    // The panel closed the port, so the second half needs a new link; opening it also clears the
    // log.
    open(device);
    EXPECT_FALSE(device.ExecFlowmeterCalibration(0));
    // Test 4 is still running in the simulator after the call: the port is closed without ending
    // it.
    EXPECT_EQ(m_sim.runningTest(), std::optional<std::uint16_t>(4));
    EXPECT_FALSE(device.IsPortOpen());
}

} // namespace
