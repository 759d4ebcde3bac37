// tellan report in the language that Test would show: with an Italian locale and the Italian
// labels in the program directory, the same Italian report as the device manager's.
#include "cli_fixture.h"

namespace tellan::test {
namespace {

using ReportLanguageTest = CliFixture;

TEST_F(ReportLanguageTest, FollowsTheLocaleWhereTheLabelsExist)
{
    unsetEnv("TELLAN_LANG");
    for (const char* v : {"LC_ALL", "LC_MESSAGES"}) unsetEnv(v);
    setEnv("LANG", "it_IT.UTF-8");
    // One date for every report: runs a second apart must not differ in their date line.
    const auto report = [&] { return tellan({"report", "-p", port(), "--date", "2024-05-02 09:30:07"}); };
    const Outcome english = report();
    ASSERT_EQ(english.code, 0) << english.err;
    EXPECT_TRUE(contains(english.out, "Tellan System Information Report")) << "no Report.it.ini yet\n" << english.out;

    fs::copy_file(kSourceDir / "resources" / "Report.it.ini", dir() / "Report.it.ini");
    const Outcome italian = report();
    ASSERT_EQ(italian.code, 0) << italian.err;
    EXPECT_TRUE(contains(italian.out, "Rapporto informazioni di sistema Tellan")) << italian.out;
    EXPECT_TRUE(contains(italian.out, "Numero di accensioni: \t\t\t")) << italian.out;

    setEnv("TELLAN_LANG", "en");
    EXPECT_EQ(report().out, english.out);
}

} // namespace
} // namespace tellan::test
