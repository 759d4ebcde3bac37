// CCalib1632 under a hostile host and a misbehaving device: members called again from inside the
// library's own modal port warning, ports that are no terminals, a device that goes away, answers
// late or twice, and two calibration objects on one window.
#include <sys/stat.h>

#include <QApplication>
#include <filesystem>
#include <functional>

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

TEST_F(Hostile, TwoCalibrationObjectsOnOneWindow)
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
        const bool both = second.cBxbBeginCalibration(host.h(), 3, false, 0, false);
        std::printf("second begin: %d, menus %zu\n", both, brevan::CalibMenu().windows.size());
        EXPECT_TRUE(first.cBxbStopCalibration(host.h()));
        std::printf("after first stop: menu %p own %p second in %d\n", (void*)GetMenu(host.h()), (void*)own,
                    second.cBxbInCalibration(host.h()));
        if (both) {
            EXPECT_TRUE(second.cBxbStopCalibration(host.h()));
        }
    }
    EXPECT_EQ(GetMenu(host.h()), own);
    EXPECT_TRUE(brevan::CalibMenu().windows.empty());
    DestroyMenu(own);
}

} // namespace
} // namespace tellan::test
