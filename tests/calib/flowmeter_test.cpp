// The flowmeter calibration below its dialog: the results table's six columns and the start's
// sequence against the simulated device.
#include "calib_fixture.h"
#include "flowmeter.h"
#include "platform/multires.h"

namespace tellan::test {
namespace {

TEST(FlowmeterTable, SixCentredTextColumnsWithTheirHeaders)
{
    struct Column { UINT header; int width; const wchar_t* text; };
    const Column expected[] = {
        {15106, 60, L"Stroke"},
        {15107, 58, L"Volume (L)"},
        {15108, 60, L"Insp. flow (L/s)"},
        {15109, 60, L"Exp. flow (L/s)"},
        {15107, 58, L"Volume (L)"},   // the volume header serves two columns
        {15110, 60, L"Error (%)"},
    };
    const auto& columns = brevan::FlowmeterColumns();
    // A differing count ends the test here, so the loop never reads expected[i] past its end.
    // Columns are matched by position because header 15107 occurs twice and can't identify one.
    ASSERT_EQ(columns.size(), std::size(expected));
    for (size_t i = 0; i < columns.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(columns[i].header, expected[i].header);
        EXPECT_EQ(columns[i].width, expected[i].width);
        EXPECT_EQ(columns[i].format, brevan::kColumnCentre);
        EXPECT_EQ(columns[i].cellKind, brevan::kCellText);
        EXPECT_EQ(brevan::FlowmeterHeader(columns[i]), expected[i].text);
    }
    EXPECT_EQ(brevan::kFlowmeterListStyles, 3u);
    EXPECT_EQ(brevan::IDD_FLOWMETER_CALIB, 15034u);
    EXPECT_EQ(brevan::IDC_FLOWMETER_TABLE, 15032);
    EXPECT_EQ(MultiRes().GetMessage(brevan::IDD_FLOWMETER_CALIB), L"Flowmeter Calibration");
}

class Flowmeter : public CalibFixture
{
};

TEST_F(Flowmeter, StartsTest4ShowsTheDialogWithTheLanguageResourcesAndClosesThePort)
{
    COrvikPFT device;
    ASSERT_TRUE(device.OpenCommunicationPort(nullptr, 3));
    // Drops whatever opening the port may have sent, so that commands[0] below is the start of the
    // test.
    m_sim.clearCommands();
    int shown = 0;
    int kindDuring = -1;
    std::vector<std::string> before;
    // The callback stands in for the dialog: the start has already succeeded when it runs, and its
    // return value says whether the dialog was shown.
    const bool ran = brevan::RunFlowmeterCalibration(device, [&] {
        ++shown;
        kindDuring = CurrentResKind();
        // Recorded while the callback runs, so nothing sent after the dialog ends can slip into
        // this list.
        before = kinds();
        EXPECT_TRUE(device.IsPortOpen());
        return true;
    });
    EXPECT_TRUE(ran);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(kindDuring, RES_LANGUAGE);
    // The test starts, then the mode change (0, 1); the dialog itself sends nothing.
    EXPECT_EQ(before, (std::vector<std::string>{"StartTest", "ModeChange"}));
    const auto commands = m_sim.commands();
    // At least two, not exactly two: the exact sequence was checked in `before`, and this only
    // guards the two indexes read next.
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands[0].code, 4);
    EXPECT_EQ(commands[1].payload, (std::vector<std::uint8_t>{0, 1}));
    EXPECT_FALSE(device.IsPortOpen());
    EXPECT_EQ(device.GetMainWnd(), nullptr);
}

TEST_F(Flowmeter, AFailedStartShowsNoDialogAndLeavesThePortOpen)
{
    COrvikPFT device;
    // One counter serves both failures, so the single zero check near the end covers the closed
    // port and the unanswered start.
    int shown = 0;
    // Closed port: no start at all.
    EXPECT_FALSE(brevan::RunFlowmeterCalibration(device, [&] { ++shown; return true; }));
    EXPECT_TRUE(m_sim.commands().empty());

    ASSERT_TRUE(device.OpenCommunicationPort(nullptr, 3));
    devsim::Faults f;
    f.noAnswer = true;   // the device does not answer the start
    m_sim.setFaults(f);
    EXPECT_FALSE(brevan::RunFlowmeterCalibration(device, [&] { ++shown; return true; }));
    m_sim.clearFaults();
    EXPECT_EQ(shown, 0);
    EXPECT_TRUE(device.IsPortOpen());   // for the caller to close
    device.ClosePort();
}

// The result alone doesn't tell the state of the port. A failed start returns false with the port
// still open, while a callback returning false also gives false but after the port has been
// closed.
TEST_F(Flowmeter, ADialogThatCouldNotShowIsNoCalibrationButThePortStillCloses)
{
    COrvikPFT device;
    ASSERT_TRUE(device.OpenCommunicationPort(nullptr, 3));
    EXPECT_FALSE(brevan::RunFlowmeterCalibration(device, [] { return false; }));
    EXPECT_FALSE(device.IsPortOpen());
}

} // namespace
} // namespace tellan::test
