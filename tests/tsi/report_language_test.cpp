// The report's labels in the program's language: "Report.<code>.ini" where the program
// directory has it, else Report.ini; the translated labels keep every value in its column.
#include <filesystem>

#include "platform/multires.h"
#include "tsi/report.h"
#include "tsi_fixture.h"

using namespace tellan;
using namespace tellan::test;

namespace {

// The members below are built before the constructor body and destroyed after the destructor body.
// Both resets therefore run while the four language variables are overridden, and no test sees the
// language of the user's own environment.
class ReportLanguage : public TsiFixture
{
protected:
    ReportLanguage() { MultiRes().Reset(); }
    ~ReportLanguage() override { MultiRes().Reset(); }

    // The records are all zero and the time is fixed, so two calls can differ only through the
    // labels file that ReportIniPath() picks at that moment.
    std::string report() const
    {
        const records::SystemInfo system{};
        const records::MachineInfo machine{};
        return tsi::BuildReport({system, machine, 0}, tsi::ReportIniPath(), tsi::FixedClock(kFixedTime));
    }

    ScopedEnv m_lang{"TELLAN_LANG", std::nullopt};
    ScopedEnv m_all{"LC_ALL", std::nullopt};
    ScopedEnv m_messages{"LC_MESSAGES", std::nullopt};
    ScopedEnv m_locale{"LANG", std::nullopt};
};

// The column (tabs every 8) where each labelled line's value starts.
std::vector<std::size_t> valueColumns(const std::string& report)
{
    std::vector<std::size_t> out;
    std::size_t line = 0;
    for (std::size_t pos = 0; pos < report.size(); ++line) {
        const std::size_t end = report.find("\r\n", pos);
        const std::string text = report.substr(pos, end - pos);
        pos = end + 2;
        if (line < 5) continue;   // the headings, the date and the blank lines around it
        std::size_t column = 0;
        // Counts up to and including the last tab: a tab moves to the next multiple of 8, any
        // other byte moves by one. "Device ID: " is 11 wide, and its four tabs lead to 16, 24, 32
        // and 40.
        for (std::size_t i = 0; i <= text.rfind('\t'); ++i) column = text[i] == '\t' ? (column / 8 + 1) * 8 : column + 1;
        out.push_back(column);
    }
    return out;
}

} // namespace

TEST_F(ReportLanguage, LabelsOfTheLanguageWhereTheyExist)
{
    std::filesystem::copy_file(kResources / "Report.it.ini", path("Report.it.ini"));
    struct Case
    {
        const char* tellanLang;   // "": not set
        const char* lang;
        const char* file;
    };
    // TELLAN_LANG goes before LANG, so "en" wins over an Italian locale. "it_IT.UTF-8" counts as
    // "it", "de" has no file here, and values with path parts must not lead to another file.
    const Case cases[] = {
        {"it", "", "Report.it.ini"},          {"", "it_IT.UTF-8", "Report.it.ini"}, {"en", "it_IT.UTF-8", "Report.ini"},
        {"", "", "Report.ini"},               {"de", "", "Report.ini"},             {"../Report.it", "", "Report.ini"},
        {"it/../it", "", "Report.ini"},
    };
    for (const Case& c : cases) {
        ScopedEnv lang("TELLAN_LANG", c.tellanLang);
        ScopedEnv locale("LANG", c.lang);
        EXPECT_EQ(std::filesystem::path(tsi::ReportIniPath()), path(c.file)) << c.tellanLang << " / " << c.lang;
    }

    // Without the translated file the English labels serve.
    std::filesystem::remove(path("Report.it.ini"));
    ScopedEnv lang("TELLAN_LANG", "it");
    EXPECT_EQ(std::filesystem::path(tsi::ReportIniPath()), path("Report.ini"));
}

TEST_F(ReportLanguage, ItalianReportKeepsTheEnglishColumns)
{
    const std::string english = report();
    std::filesystem::copy_file(kResources / "Report.it.ini", path("Report.it.ini"));
    ScopedEnv lang("TELLAN_LANG", "it");
    const std::string italian = report();
    // rfind with position 0 can match only at the start, so this checks how the report begins.
    EXPECT_EQ(italian.rfind("\t\t\t   Rapporto informazioni di sistema Tellan\r\n", 0), 0u);
    EXPECT_NE(italian.find("Offset umidit\xE0 relativa: \t\t"), std::string::npos) << "Windows-1252, not UTF-8";
    const std::vector<std::size_t> en = valueColumns(english), it = valueColumns(italian);
    // Checked first, so that two equally short lists cannot pass as equal.
    ASSERT_EQ(en.size(), tsi::kReportLabelledLines);
    EXPECT_EQ(it, en);
}
