// CCalib1632 used wrongly by a host: members in the wrong order, null and absurd arguments, and
// a CalibPFT.ini that is missing, empty or garbage.
#include <cmath>
#include <functional>
#include <limits>
#include <thread>

#include "brevan/params.h"
#include "calib_fixture.h"
#include "devsim/simulator.h"

namespace tellan::test {
namespace {

// The bar a host window shows while it is being calibrated. Outside a calibration these hosts have
// no bar, and barTexts gives an empty list.
const std::vector<std::string> kCalibrationBar{"&File", "&Calibration", "&Help"};

// The simulated device and the profile folder come from CalibFixture. m_calib is declared after
// m_host, so it is destroyed first, while its window still exists.
class Misuse : public CalibFixture
{
protected:
    HostWindow m_host;
    CCalib1632 m_calib;
};

// Checks each refusal by its return value and also by its traces: no command reached the device
// and no menu appeared on the host.
TEST_F(Misuse, MembersOutOfOrderDoNothingAndSayNo)
{
    // Without begin.
    EXPECT_FALSE(m_calib.cBxbStopCalibration(m_host.h()));
    EXPECT_FALSE(m_calib.cBxbStopCalibration(nullptr));
    EXPECT_FALSE(m_calib.cBxbInCalibration(nullptr));
    EXPECT_FALSE(m_calib.cBxbIsCalibrationBusy());
    EXPECT_FALSE(m_calib.cBxbActivateApp());
    EXPECT_EQ(m_calib.cBxbCalibrationCmd(ID_CALIB_EXIT), 0);
    EXPECT_EQ(m_calib.cBxbCalibrationCmd(ID_CALIB_CONTROL_PANEL), 0);   // no port: no panel
    EXPECT_FALSE(m_calib.cBxbSendTurbineParameters(0, false));
    EXPECT_FALSE(m_calib.cBxbModifyGain(30, 1.1, 1.1));
    EXPECT_TRUE(m_sim.commands().empty());
    EXPECT_EQ(m_host.barTexts(), std::vector<std::string>{});

    // Begin twice on one window, then stop twice.
    ASSERT_TRUE(m_calib.cBxbBeginCalibration(m_host.h(), 3, false, 0, false));
    // Beginning again on the same window succeeds but is not counted: the window is listed once,
    // and a single stop below ends the calibration. Another window is refused meanwhile.
    EXPECT_TRUE(m_calib.cBxbBeginCalibration(m_host.h(), 3, false, 0, false));
    HostWindow other;
    EXPECT_FALSE(m_calib.cBxbBeginCalibration(other.h(), 3, false, 0, false));
    EXPECT_EQ(brevan::CalibMenu().windows.size(), 1u);
    EXPECT_TRUE(m_calib.cBxbStopCalibration(m_host.h()));
    EXPECT_FALSE(m_calib.cBxbStopCalibration(m_host.h()));
    EXPECT_EQ(m_calib.cBxbCalibrationCmd(ID_CALIB_EXIT), 0);
    EXPECT_EQ(m_host.barTexts(), std::vector<std::string>{});
}

TEST_F(Misuse, NullArraysAndCountsReadNothing)
{
    ASSERT_TRUE(m_calib.cBxbBeginCalibration(m_host.h(), 3, false, 0, false));
    // Drops the commands sent by the begin, so that the empty list checked below speaks for the
    // bad calls alone.
    m_sim.clearCommands();
    const unsigned short params[] = {2063}, signals[] = {30};
    double values[] = {-1};
    EXPECT_EQ(m_calib.cBxbGetSignalValue(params, nullptr, values, 1), 0);
    EXPECT_EQ(m_calib.cBxbGetSignalValue(params, signals, nullptr, 1), 0);
    EXPECT_EQ(m_calib.cBxbGetSignalValue(params, signals, values, -3), 0);
    EXPECT_EQ(values[0], -1.0);
    EXPECT_TRUE(m_sim.commands().empty());
    // The result is 1 even with a null array, so it does not prove that a gain was stored; the
    // check after these two calls shows that values was left alone.
    EXPECT_EQ(m_calib.cBxbGetPrivateGainExp(nullptr, values, 1), 1);
    EXPECT_EQ(m_calib.cBxbGetPrivateGainExp(signals, nullptr, 1), 1);
    EXPECT_EQ(values[0], -1.0);
    // Filled with x to show how far the call writes: in a buffer too short for the name it puts a
    // terminator in the first place and leaves the second as it was.
    wchar_t small[4] = {L'x', L'x', L'x', L'x'};
    EXPECT_EQ(m_calib.cBxbMicroproName(small, 4), nullptr);
    EXPECT_EQ(small[0], L'\0');
    EXPECT_EQ(small[1], L'x');
    EXPECT_EQ(m_calib.cBxbMicroproName(nullptr, 100), nullptr);
    EXPECT_EQ(m_calib.cBxbMicroproName(nullptr), nullptr);
    EXPECT_TRUE(m_calib.cBxbStopCalibration(m_host.h()));
}

// A signal whose parameter codes do not fit the device's 16-bit code would reach another
// signal's gain: signal 1024's sub-parameter 12 wraps to parameter 12, signal 0's.
TEST_F(Misuse, AbsurdSignalsAndFactorsChangeNoGain)
{
    ASSERT_TRUE(m_calib.cBxbBeginCalibration(m_host.h(), 3, false, 0, false));
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        int signal;
        double exp, ins;
    };
    // Cut to 16 bits, -1 becomes 0xFFFF and 65536 + 2063 becomes 2063, two of the codes set up in
    // the loop. The rows for signal 30 use a valid signal with factors that are not finite.
    const Case cases[] = {
        {1024, 2.0, 2.0}, {2047, 2.0, 0.0}, {-1, 2.0, 0.0}, {65536 + 2063, 2.0, 0.0},
        {30, nan, 0.0}, {30, inf, 0.0}, {30, -inf, 0.0}, {30, 1.0, nan},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.signal) + " " + std::to_string(c.exp) + " " + std::to_string(c.ins));
        // Set again for each case, so that no case inherits a changed gain. With 1000 in place, a
        // factor of 2.0 wrongly applied would show as 2000.
        for (std::uint16_t code : {std::uint16_t(11), std::uint16_t(12), std::uint16_t(0xFFFF), std::uint16_t(2063)})
            m_sim.setParam(code, 1000);
        m_sim.clearCommands();
        EXPECT_FALSE(m_calib.cBxbModifyGain(c.signal, c.exp, c.ins));
        // {30, 1.0, nan}: the expiration gain is written back unchanged, nothing else.
        for (const auto& w : m_sim.paramWrites()) {
            // A case without writes passes too. In the last case 1000 times 1.0 is written as 1000
            // before the second factor is refused, and the call as a whole still says no.
            EXPECT_EQ(w.code, 2063);
            EXPECT_EQ(w.value, 1000);
        }
    }
    EXPECT_TRUE(m_calib.cBxbStopCalibration(m_host.h()));
}

// The host's windows live on the user-interface thread and the device object is not shared
// between threads: a working member called from another thread does nothing and says no.
TEST_F(Misuse, MembersCalledFromAnotherThreadDoNothing)
{
    // Waits for the thread before returning, so the result is read without a race and the captured
    // references stay valid. It starts at -1, which keeps a call that never ran apart from one
    // that answered 0.
    const auto elsewhere = [](const std::function<long()>& call) {
        long result = -1;
        std::thread([&] { result = call(); }).join();
        return result;
    };
    // Fetched here, on the test's own thread, so that the other thread runs nothing but the member
    // under test.
    const HWND host = m_host.h();
    EXPECT_EQ(elsewhere([&] { return long(m_calib.cBxbBeginCalibration(host, 3, false, 0, false)); }), 0);
    EXPECT_FALSE(m_calib.cBxbIsCalibrationBusy());
    EXPECT_EQ(m_host.barTexts(), std::vector<std::string>{});
    EXPECT_TRUE(m_sim.commands().empty());

    ASSERT_TRUE(m_calib.cBxbBeginCalibration(host, 3, false, 0, false));
    m_sim.clearCommands();
    m_sim.setParam(2063, 1000);
    const unsigned short params[] = {2063}, signals[] = {30};
    double values[] = {-1};
    const std::pair<const char*, std::function<long()>> calls[] = {
        {"stop", [&] { return long(m_calib.cBxbStopCalibration(host)); }},
        {"exit", [&] { return m_calib.cBxbCalibrationCmd(ID_CALIB_EXIT); }},
        {"panel", [&] { return m_calib.cBxbCalibrationCmd(ID_CALIB_CONTROL_PANEL); }},
        {"activate", [&] { return long(m_calib.cBxbActivateApp()); }},
        {"communication", [&] { return long(m_calib.cBxbBeginCommunication()); }},
        {"parameters", [&] { return long(m_calib.cBxbSendParameters(host, 0)); }},
        {"turbine", [&] { return long(m_calib.cBxbSendTurbineParameters(0, true)); }},
        {"value", [&] { return long(m_calib.cBxbGetSignalValue(params, signals, values, 1)); }},
        {"gain", [&] { return long(m_calib.cBxbGetPrivateGainExp(signals, values, 1)); }},
        {"modify", [&] { return long(m_calib.cBxbModifyGain(30, 2.0, 2.0)); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        EXPECT_EQ(elsewhere(call), 0);
        // Asked after each call, because a stop or exit that took effect would end the
        // calibration, and the calls after it would then answer 0 for the wrong reason.
        EXPECT_TRUE(m_calib.cBxbInCalibration(host));
    }
    EXPECT_EQ(values[0], -1.0);
    EXPECT_TRUE(m_sim.commands().empty());
    EXPECT_EQ(m_host.barTexts(), kCalibrationBar);
    // The same member that was refused on the other thread works on this one.
    EXPECT_TRUE(m_calib.cBxbStopCalibration(host));
}

// Replaces the profile while one calibration stays open: first empty, then garbage, then extreme
// numbers, and at last no file. A reading must come back each time.
TEST_F(Misuse, AMissingEmptyOrGarbageProfileReadsRawValues)
{
    ASSERT_TRUE(m_calib.cBxbBeginCalibration(m_host.h(), 3, false, 0, false));
    m_sim.setParam(2063, 1012);
    // The length is given because the text contains zero bytes; without it the string would end
    // after the first five.
    const std::string garbage("\xff\xfe[[[\0\0=\n[Turbine\nCode=30\nCode=31\nFactor=abc\n=\n\n[", 40);
    for (const std::string& text : {std::string(), garbage, std::string("[Enabled signals]\nx=1\nx=2\n[x]\nCode=30\nFactor=1e308\nGain Exp=99999999999999\n")}) {
        SCOPED_TRACE(text.size());
        m_profile.program().write("CalibPFT.ini", text);
        const unsigned short params[] = {2063}, signals[] = {30};
        double values[] = {-1};
        EXPECT_EQ(m_calib.cBxbGetSignalValue(params, signals, values, 1), 1);
        // A factor of 1e308 can push a reading past the largest double, about 1.8e308, so a value
        // that is not finite is accepted for that text and for no other.
        EXPECT_TRUE(std::isfinite(values[0]) || text.find("1e308") != std::string::npos) << values[0];
        double gains[] = {-1};
        EXPECT_EQ(m_calib.cBxbGetPrivateGainExp(signals, gains, 1), 1);
    }
    std::filesystem::remove(m_profile.program().path() / "CalibPFT.ini");
    const unsigned short params[] = {2063}, signals[] = {30};
    double values[] = {-1};
    EXPECT_EQ(m_calib.cBxbGetSignalValue(params, signals, values, 1), 1);
    EXPECT_DOUBLE_EQ(values[0], 1012.0);   // nothing configured: the raw reading
    EXPECT_TRUE(m_calib.cBxbStopCalibration(m_host.h()));
}

} // namespace
} // namespace tellan::test
