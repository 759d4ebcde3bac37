// The system information dialog as the device manager runs it: RunSystemInformation on a port,
// driven by a scripted tour (the user's clicks), against the simulated device.
#include <fstream>

#include "platform/ui/automation.h"
#include "tsi/report.h"
#include "tsidlg_fixture.h"

using namespace tellan;
using namespace tellan::test;

namespace {

std::string readFile(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

using Tour = TsiDialog;

} // namespace

TEST_F(Tour, TsiReadsTheDeviceSavesTheReportAndCloses)
{
    const std::filesystem::path target = path("TSI_Report.txt");
    m_messages.QueueSavePath(target.wstring());
    ASSERT_TRUE(ui::StartTourText(R"(
        wait-dialog 130
        expect-text 1 "Close"
        expect-enabled 1003 1004 1002
        key Alt+S
        click 1003
        click 1
    )", "tsi"));
    EXPECT_EQ(RunSystemInformation(3, nullptr), IDOK);

    // Read, date and time sent, nothing more: neither the report nor closing talks to the device.
    EXPECT_EQ(requests(), (std::vector<std::string>{"Begin", "Query 8201", "Query 12304", "Query 2129", "SendData 8204"}));
    EXPECT_EQ(m_sim.lastDateTime().size(), 19u);
    EXPECT_TRUE(shown().empty());

    const std::string report = readFile(target);
    std::size_t lines = 0;
    for (std::size_t p = report.find("\r\n"); p != std::string::npos; p = report.find("\r\n", p + 2)) ++lines;
    EXPECT_EQ(lines, 5 + tsi::kReportLabelledLines);
    for (const char* line : {"\r\nPart Number: \t\t\t\tP20420-02-10\r\n", "\r\nSerial Number: \t\t\t\t12345678\r\n",
                             "\r\nProduction Date: \t\t\t15/03/2021\r\n", "\r\nConnector Board Version: \t\t1.2\r\n",
                             "\r\nBootloader Version: \t\t\t2.3\r\n"})
        EXPECT_NE(report.find(line), std::string::npos) << line;
}
