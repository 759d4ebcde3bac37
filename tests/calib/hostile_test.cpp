// CCalib1632 under a hostile host and a misbehaving device: members called again from inside the
// library's own modal port warnings, ports and library files that are no terminals or regular
// files, a device that goes away (also in the middle of a call), answers late, twice or floods,
// and two calibration objects on one window.
#include <sys/stat.h>

#include <QApplication>
#include <filesystem>
#include <functional>
#include <thread>

#include "calib_fixture.h"
#include "devsim/simulator.h"
#include "link/dravo.h"
#include "support/temp_dir.h"

namespace tellan::test {
namespace {

const std::vector<std::string> kCalibrationBar{"&File", "&Calibration", "&Help"};

// Message boxes answered and recorded; `during` runs inside each one, as a host's timer would
// inside the box's modal loop.
class ReentrantMessages : public ScriptedMessages
{
public:
    int MessageBox(HWND owner, const CString& text, const CString& caption, UINT type) override
    {
        if (during) {
            auto f = std::move(during);
            during = nullptr;
            f();
        }
        return ScriptedMessages::MessageBox(owner, text, caption, type);
    }
    std::function<void()> during;
};

// A PFT device whose link time-out the test sets.
class QuickDevice : public COrvikPFT
{
public:
    CDravo* link() const { return m_pDravo; }
    CDevice* port() const { return m_pDevice; }
};

class Hostile : public ::testing::Test
{
protected:
    PrivateProfile m_profile{"Default.bld", "Device.bld", "Signals.ini"};
    ReentrantMessages m_messages;
};

// The port warning of a failing begin is modal: a host timer inside it that begins again, stops
// or chooses a command must get no answer of a calibration that is being given up.
TEST_F(Hostile, NothingCalibratesFromInsideThePortWarningOfABegin)
{
    devsim::ScopedPort absent("COM2", "/nonexistent/tellan-no-port");
    HostWindow host;
    CCalib1632 calib;
    std::vector<long> seen;
    m_messages.during = [&] {
        seen.push_back(calib.cBxbBeginCalibration(host.h(), 2, false, 0, false));
        seen.push_back(calib.cBxbStopCalibration(host.h()));
        seen.push_back(calib.cBxbCalibrationCmd(ID_CALIB_CONTROL_PANEL));
        seen.push_back(calib.cBxbCalibrationCmd(ID_CALIB_EXIT));
    };
    EXPECT_FALSE(calib.cBxbBeginCalibration(host.h(), 2, false, 0, false));
    EXPECT_EQ(seen, (std::vector<long>{0, 0, 0, 0}));
    EXPECT_EQ(m_messages.shown().size(), 1u);   // no second open, and no second warning
    EXPECT_FALSE(calib.cBxbIsCalibrationBusy());
    EXPECT_EQ(GetMenu(host.h()), nullptr);
    EXPECT_TRUE(host.wnd.IsWindowEnabled());

    // The begin that failed leaves nothing behind: the next one opens a port that works.
    DevsimTerminal devsim{"COM3"};
    ASSERT_TRUE(devsim.ok());
    ASSERT_TRUE(calib.cBxbBeginCalibration(host.h(), 3, false, 0, false));
    EXPECT_EQ(host.barTexts(), kCalibrationBar);
    EXPECT_TRUE(calib.cBxbStopCalibration(host.h()));
}

TEST_F(Hostile, PortsThatAreNoTerminalsBeginNothing)
{
    TempDir dir;
    dir.write("plain", "not a terminal\n");
    std::filesystem::create_directory(dir.path() / "folder");
    ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink(dir.path() / "absent", dir.path() / "dangling");
    std::filesystem::create_symlink(dir.path() / "loop", dir.path() / "loop");
    for (const std::string& path : {(dir.path() / "plain").string(), (dir.path() / "folder").string(),
                                   (dir.path() / "fifo").string(), (dir.path() / "dangling").string(),
                                   (dir.path() / "loop").string(), std::string("/dev/null")}) {
        SCOPED_TRACE(path);
        devsim::ScopedPort port("COM2", path);
        HostWindow host;
        CCalib1632 calib;
        const std::size_t before = m_messages.shown().size();
        EXPECT_FALSE(calib.cBxbBeginCalibration(host.h(), 2, false, 0, false));
        EXPECT_EQ(m_messages.shown().size(), before + 1);
        EXPECT_FALSE(calib.cBxbIsCalibrationBusy());
        EXPECT_EQ(GetMenu(host.h()), nullptr);
        EXPECT_EQ(calib.cBxbCalibrationCmd(ID_CALIB_CONTROL_PANEL), 0);
    }
    EXPECT_EQ(dir.read("plain"), "not a terminal\n");
}

TEST_F(Hostile, ADeviceThatGoesAwayFailsEveryCallAndStillStops)
{
    DevsimTerminal devsim{"COM3"};
    ASSERT_TRUE(devsim.ok());
    HostWindow host;
    CCalib1632 calib;
    ASSERT_TRUE(calib.cBxbBeginCalibration(host.h(), 3, false, 0, false));
    devsim.sim.setParam(2063, 1000);
    devsim.sim.hangUp();
    const unsigned short params[] = {2063, 2064}, signals[] = {30, 31};
    double values[] = {-1, -1};
    EXPECT_EQ(calib.cBxbGetSignalValue(params, signals, values, 2), 0);
    EXPECT_EQ(values[0], -1.0);
    EXPECT_EQ(values[1], -1.0);
    EXPECT_FALSE(calib.cBxbModifyGain(30, 1.1, 1.1));
    EXPECT_FALSE(calib.cBxbSendTurbineParameters(0, false));
    EXPECT_FALSE(calib.cBxbBeginCommunication());
    EXPECT_TRUE(calib.cBxbStopCalibration(host.h()));
    EXPECT_EQ(GetMenu(host.h()), nullptr);
    EXPECT_FALSE(calib.cBxbIsCalibrationBusy());
}

// An answer that comes after its request gave up must never be taken for a later request's.
TEST_F(Hostile, LateAndRepeatedAnswersNeverGiveAnotherParametersValue)
{
    DevsimTerminal devsim{"COM3"};
    ASSERT_TRUE(devsim.ok());
    HostWindow host;
    auto* device = new QuickDevice;
    TestCalib calib(device);
    ASSERT_TRUE(calib.cBxbBeginCalibration(host.h(), 3, false, 0, false));
    for (std::uint16_t p = 0; p < 8; ++p) devsim.sim.setParam(std::uint16_t(2060 + p), std::uint16_t(100 + p));
    struct Case
    {
        const char* name;
        devsim::Faults faults;
    };
    const Case cases[] = {
        {"late", {.lateAnswer = std::chrono::milliseconds(150)}},
        {"twice", {.answerTwice = true}},
        {"errors", {.errorReplyCode = 7}},
        {"garbage", {.garbageEvery = 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device->link()->SetTimeout(100);
        devsim.sim.setFaults(c.faults);
        unsigned short params[8], signals[8];
        double values[8];
        for (int i = 0; i < 8; ++i) {
            params[i] = std::uint16_t(2060 + i);
            signals[i] = 0xFFFF;
            values[i] = -1;
        }
        calib.cBxbGetSignalValue(params, signals, values, 8);
        for (int i = 0; i < 8; ++i) EXPECT_TRUE(values[i] == -1 || values[i] == 100 + i) << i << ": " << values[i];
        devsim.sim.clearFaults();
        device->link()->SetTimeout(1000);
    }
    EXPECT_TRUE(calib.cBxbStopCalibration(host.h()));
}

// A second object's begin on the calibrating window finds the port taken: it must not take the
// first one's menu with it.
TEST_F(Hostile, ASecondObjectOnTheCalibratingWindowLeavesTheFirstItsMenu)
{
    DevsimTerminal devsim{"COM3"};
    ASSERT_TRUE(devsim.ok());
    HostWindow host;
    const HMENU own = CreateMenu();
    ui::MenuFromHandle(own)->AppendMenu(MF_STRING, 100, L"&Host");
    ASSERT_TRUE(SetMenu(host.h(), own));
    {
        CCalib1632 first, second;
        ASSERT_TRUE(first.cBxbBeginCalibration(host.h(), 3, false, 0, false));
        EXPECT_FALSE(second.cBxbBeginCalibration(host.h(), 3, false, 0, false));   // the port is busy
        EXPECT_EQ(host.barTexts(), kCalibrationBar);
        EXPECT_FALSE(second.cBxbStopCalibration(host.h()));
        EXPECT_EQ(host.barTexts(), kCalibrationBar);
        EXPECT_TRUE(first.cBxbStopCalibration(host.h()));
    }
    EXPECT_EQ(GetMenu(host.h()), own);
    EXPECT_TRUE(brevan::CalibMenu().windows.empty());
    DestroyMenu(own);
}

// A device left streaming as fast as the line goes (a test it was never told to end) still
// answers the calibration's reads, and the stop ends its test.
TEST_F(Hostile, AFloodingDeviceIsStillReadAndStopped)
{
    DevsimTerminal devsim{"COM3"};
    ASSERT_TRUE(devsim.ok());
    HostWindow host;
    auto* device = new QuickDevice;
    TestCalib calib(device);
    ASSERT_TRUE(calib.cBxbBeginCalibration(host.h(), 3, false, 0, false));
    unsigned char list[] = {1, 2, 12, 13, 30, 31, 32};
    unsigned short reply = 0;
    ASSERT_TRUE(device->SendParameter(0x801, 1000));
    ASSERT_TRUE(device->ModeChange(2, 2));
    ASSERT_TRUE(device->link()->SendData(device->port(), 0x2003, list, int(sizeof list), &reply));
    ASSERT_TRUE(device->ExecuteTest(0));
    devsim.sim.setFaults({.flood = true});
    for (std::uint16_t p = 0; p < 8; ++p) devsim.sim.setParam(std::uint16_t(2060 + p), std::uint16_t(100 + p));
    for (int round = 0; round < 5; ++round) {
        unsigned short params[8], signals[8];
        double values[8];
        for (int i = 0; i < 8; ++i) {
            params[i] = std::uint16_t(2060 + i);
            signals[i] = 0xFFFF;
            values[i] = -1;
        }
        EXPECT_EQ(calib.cBxbGetSignalValue(params, signals, values, 8), 8);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(values[i], 100 + i) << i;
    }
    EXPECT_GT(devsim.sim.stats().samplesSent, 0u);
    EXPECT_TRUE(calib.cBxbStopCalibration(host.h()));
    EXPECT_FALSE(devsim.sim.runningTest().has_value());
}

// Library files that are no regular files (a FIFO without a writer, a folder, a link to nothing)
// must neither hang a member nor be taken for a calibration.
TEST_F(Hostile, LibraryFilesThatAreNoRegularFilesHangNothing)
{
    DevsimTerminal devsim{"COM3"};
    ASSERT_TRUE(devsim.ok());
    const std::filesystem::path dir = m_profile.program().path();
    const std::function<void(const std::filesystem::path&)> kinds[] = {
        [](const std::filesystem::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); },
        [](const std::filesystem::path& f) { std::filesystem::create_directory(f); },
        [](const std::filesystem::path& f) { std::filesystem::create_symlink(f.string() + ".absent", f); },
    };
    for (const char* name : {"CalibPFT.ini", "Default.bld", "Device.bld", "Device.ini"}) {
        for (std::size_t k = 0; k < std::size(kinds); ++k) {
            SCOPED_TRACE(std::string(name) + " kind " + std::to_string(k));
            const std::string keep = m_profile.program().read(name);
            std::filesystem::remove_all(dir / name);
            kinds[k](dir / name);
            {
                HostWindow host;
                CCalib1632 calib;
                devsim.sim.setParam(2063, 1012);
                ASSERT_TRUE(calib.cBxbBeginCalibration(host.h(), 3, false, 0, false));
                const unsigned short params[] = {2063}, signals[] = {30};
                double values[] = {-1}, gains[] = {-1};
                EXPECT_EQ(calib.cBxbGetSignalValue(params, signals, values, 1), 1);
                EXPECT_EQ(calib.cBxbGetPrivateGainExp(signals, gains, 1), 1);
                calib.cBxbSendTurbineParameters(0, false);
                EXPECT_TRUE(calib.cBxbModifyGain(30, 1.0, 1.0));
                EXPECT_TRUE(calib.cBxbStopCalibration(host.h()));
            }
            std::filesystem::remove_all(dir / name);
            if (!keep.empty()) m_profile.program().write(name, keep);
        }
    }
}

// The device goes away in the middle of an upload or a gain change: the call fails at once, and
// a device plugged in again serves the calibration after a stop and a new begin.
TEST_F(Hostile, ADeviceThatGoesAwayMidCallFailsTheCall)
{
    HostWindow host;
    auto* device = new QuickDevice;
    TestCalib calib(device);
    const std::function<bool()> calls[] = {
        [&] { return calib.cBxbSendTurbineParameters(0, false); },
        [&] { return calib.cBxbModifyGain(30, 2.0, 2.0); },
    };
    for (std::size_t i = 0; i < std::size(calls); ++i) {
        SCOPED_TRACE(i);
        DevsimTerminal devsim{"COM3"};
        ASSERT_TRUE(devsim.ok());
        devsim.sim.setParam(2063, 1000);
        devsim.sim.setParam(2064, 1000);
        ASSERT_TRUE(calib.cBxbBeginCalibration(host.h(), 3, false, 0, false));
        devsim.sim.clearCommands();
        // Answers held back for most of the link's time-out: the device goes before the first.
        devsim.sim.setFaults({.lateAnswer = std::chrono::milliseconds(800)});
        std::thread unplug([&] {
            devsim.sim.waitForCommands(1, std::chrono::seconds(10));
            devsim.sim.hangUp();
        });
        EXPECT_FALSE(calls[i]());
        unplug.join();
        EXPECT_LE(devsim.sim.commands().size(), 1u);
        EXPECT_TRUE(calib.cBxbStopCalibration(host.h()));
    }
    DevsimTerminal again{"COM3"};
    ASSERT_TRUE(again.ok());
    again.sim.setParam(2063, 1234);
    ASSERT_TRUE(calib.cBxbBeginCalibration(host.h(), 3, false, 0, false));
    const unsigned short param = 2063, signal = 0xFFFF;
    double value = -1;
    EXPECT_EQ(calib.cBxbGetSignalValue(&param, &signal, &value, 1), 1);
    EXPECT_EQ(value, 1234.0);
    EXPECT_TRUE(calib.cBxbStopCalibration(host.h()));
}

// The panel's command opens the lost port of a calibration again; a host timer inside the
// warning of that failing open must not nest another open, and another warning, in it.
TEST_F(Hostile, NoCommandNestsInThePortWarningOfTheControlPanel)
{
    HostWindow host;
    CCalib1632 calib;
    {
        DevsimTerminal devsim{"COM3"};
        ASSERT_TRUE(devsim.ok());
        ASSERT_TRUE(calib.cBxbBeginCalibration(host.h(), 3, false, 0, false));
        devsim.sim.hangUp();
    }
    devsim::ScopedPort absent("COM3", "/nonexistent/tellan-no-port");
    std::vector<long> seen;
    m_messages.during = [&] {
        seen.push_back(calib.cBxbCalibrationCmd(ID_CALIB_CONTROL_PANEL));
        seen.push_back(calib.cBxbCalibrationCmd(ID_CALIB_EXIT));
        seen.push_back(calib.cBxbStopCalibration(host.h()));
    };
    EXPECT_EQ(calib.cBxbCalibrationCmd(ID_CALIB_CONTROL_PANEL), 0);
    EXPECT_EQ(seen, (std::vector<long>{0, 0, 0}));
    EXPECT_EQ(m_messages.shown().size(), 1u);
    // The calibration is still there to be stopped.
    EXPECT_TRUE(calib.cBxbInCalibration(host.h()));
    EXPECT_EQ(host.barTexts(), kCalibrationBar);
    EXPECT_TRUE(calib.cBxbStopCalibration(host.h()));
    EXPECT_EQ(GetMenu(host.h()), nullptr);
}

} // namespace
} // namespace tellan::test
