/*
 * Checks the text lookup, recorded message boxes and date formats of the platform layer.
 * MultiRes() is shared by the whole process and takes its language from environment variables, so
 * a test sets those first, then calls Reset() and then SetLanguage(). Texts are read by number,
 * either with GetMessage() from the language file or with LoadString() from the source that the
 * innermost CMultiResHelper of the thread selects. Since this state outlives a test, LanguageEnv
 * resets it on both sides of the tests that use it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "platform/diag.h"
#include "platform/msgservice.h"
#include "platform/multires.h"
#include "support/temp_dir.h"

using tellan::test::TempDir;

TEST(Resources, LanguageMessagesAndMissingIds)
{
    TempDir dir;
    dir.write("en.ini", "[Messages]\n15025=Port failed\n");
    ::setenv("TELLAN_LANG_DIR", dir.path().c_str(), 1);
    ::setenv("TELLAN_LANG", "en", 1);
    MultiRes().Reset();
    ASSERT_TRUE(MultiRes().SetLanguage(nullptr, 1, 0));
    EXPECT_EQ(MultiRes().GetMessage(15025), L"Port failed");
    // The counter runs for the whole process, so the difference is checked and not the value.
    const int reports = diagReportCount();
    // An unknown number gives an empty text and exactly one diagnostic report.
    EXPECT_EQ(MultiRes().GetMessage(15999), L"");
    EXPECT_EQ(diagReportCount(), reports + 1);
    {
        // LoadString() has no argument for the source, so the helper selects the language file for
        // this scope.
        CMultiResHelper lang(RES_LANGUAGE);
        CString s;
        EXPECT_TRUE(s.LoadString(15025));
        EXPECT_EQ(s, L"Port failed");
    }

    MultiRes().Reset();
    ::setenv("TELLAN_LANG", "xx", 1);
    // The code xx is an explicit choice, so the en.ini in the same directory does not stand in for
    // it.
    EXPECT_FALSE(MultiRes().SetLanguage(nullptr, 1, 0));
    ::setenv("TELLAN_LANG_PICK", "en", 1);
    // TELLAN_LANG_PICK answers in place of a user, and wins although TELLAN_LANG still names xx.
    EXPECT_TRUE(MultiRes().SelectLanguage(1, nullptr));
    ::unsetenv("TELLAN_LANG_PICK");
    ::unsetenv("TELLAN_LANG");
}

TEST(Resources, ScriptedMessagesRecordWhatIsShown)
{
    tellan::ScriptedMessages messages;
    messages.QueueAnswer(IDNO);
    // The first box takes the queued IDNO; the second finds the queue empty and gets IDOK.
    EXPECT_EQ(AfxMessageBox(L"Write?", MB_YESNO | MB_ICONQUESTION), IDNO);
    EXPECT_EQ(AfxMessageBox(L"Done", MB_ICONINFORMATION), IDOK);
    auto shown = messages.shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, L"Write?");
    // The icon is separated from the button bits: 0x24 was passed (MB_YESNO 0x04 and
    // MB_ICONQUESTION 0x20) and 0x20 is expected.
    EXPECT_EQ(shown[0].icon(), UINT(MB_ICONQUESTION));
    EXPECT_EQ(shown[1].icon(), UINT(MB_ICONINFORMATION));
}

TEST(Resources, DatesAndTimes)
{
    // Dates are Julian day numbers, and 2440588 is 1 January 1970. That date reads the same with
    // day and month swapped; 2461393, which is 20805 days later, settles that the day comes first.
    EXPECT_EQ(CIntl::FormatDate(Intl(), 2440588), L"01/01/1970");
    // Times are seconds: 10 * 3600 + 59 * 60 + 59 = 39599. With 0 as the last argument the seconds
    // are left out, and a negative time is split by its magnitude with the sign in front, so -3725
    // becomes -1:02:05.
    EXPECT_EQ(CIntl::FormatTime(Intl(), 39599, 5), L"10:59:59");
    EXPECT_EQ(CIntl::FormatTime(Intl(), 3660, 0), L"1:01");
    EXPECT_EQ(CIntl::FormatTime(Intl(), -3725, 1), L"-1:02:05");
    EXPECT_EQ(CIntl::FormatDate(Intl(), 2461393), L"18/12/2026");
}

namespace {
// A language directory of the test's own, and the environment that chooses from it.
struct LanguageEnv
{
    TempDir dir;
    LanguageEnv()
    {
        ::setenv("TELLAN_LANG_DIR", dir.path().c_str(), 1);
        // The locale of the machine running the tests would otherwise take part in the choice of
        // language.
        for (const char* v : {"TELLAN_LANG", "TELLAN_LANG_PICK", "LC_ALL", "LC_MESSAGES", "LANG"}) ::unsetenv(v);
        MultiRes().Reset();
        MultiRes().SetPicker(nullptr);
    }
    ~LanguageEnv()
    {
        // Runs while dir still exists, since members are destroyed after the destructor's body.
        MultiRes().Reset();
        MultiRes().SetPicker(nullptr);
        MultiRes().SetProgramModule(nullptr);
        ::unsetenv("TELLAN_LANG_DIR");
        ::unsetenv("LANG");
    }
};

// Number 101 is in both tables with different texts, so its text tells which table answered; 102
// is just in this one and 111 just in the library's.
const StringEntry kProgramTable[] = {{101, L"&About Test..."}, {102, L"Settings"}};
TELLAN_DEFINE_STRING_TABLE(programModule, "Prog", kProgramTable, L"Prog.ini")
const StringEntry kLibraryTable[] = {{101, L"Library 101"}, {111, L"CalibPFT.ini"}};
TELLAN_DEFINE_STRING_TABLE(libraryModule, "Lib", kLibraryTable, L"CalibPFT.ini")

CString load(UINT id)
{
    CString s;
    s.LoadString(id);
    return s;
}
} // namespace

TEST(Resources, LanguageFollowsTheLocaleAndFallsBackToEnglish)
{
    LanguageEnv env;
    env.dir.write("en.ini", "[Messages]\n15025=Port failed\n");
    ::setenv("LANG", "it_IT.UTF-8", 1);
    // The locale asks for it.ini, which is not written yet, so English is taken.
    ASSERT_TRUE(MultiRes().SetLanguage(programModule(), 1, 0));
    EXPECT_EQ(MultiRes().LanguageCode(), L"en");

    // The language is settled once per process; the new file counts only after a reset.
    MultiRes().Reset();
    env.dir.write("it.ini", "[Messages]\n15025=Porta non aperta\n");
    ASSERT_TRUE(MultiRes().SetLanguage(programModule(), 1, 0));
    EXPECT_EQ(MultiRes().LanguageCode(), L"it");
    EXPECT_EQ(MultiRes().GetMessage(15025), L"Porta non aperta");
    // A library sets its resources after the program: the process keeps one language.
    EXPECT_TRUE(MultiRes().SetDLSLanguage(libraryModule(), 1, 0));
    EXPECT_EQ(MultiRes().LanguageCode(), L"it");
    EXPECT_EQ(MultiRes().AvailableLanguages(), (CStringArray{L"en", L"it"}));
}

TEST(Resources, MissingLanguageFilesFailAndTheUserMayPick)
{
    LanguageEnv env;
    EXPECT_FALSE(MultiRes().SetLanguage(programModule(), 1, 0));
    EXPECT_FALSE(MultiRes().SetDLSLanguage(libraryModule(), 1, 0));
    EXPECT_FALSE(MultiRes().SelectLanguage(1, nullptr)); // nothing to pick from
    EXPECT_FALSE(MultiRes().IsLanguageSet());

    env.dir.write("de.ini", "[Messages]\n15025=Port nicht offen\n");
    env.dir.write("fr.ini", "[Language]\nName=vide\n"); // no messages: not a usable language
    ::setenv("TELLAN_LANG", "es", 1);
    EXPECT_FALSE(MultiRes().SetLanguage(programModule(), 1, 0)); // an explicit choice, no fallback
    ::unsetenv("TELLAN_LANG");

    // Static, so that the picker lambda can fill it without a capture.
    static CStringArray offered;
    MultiRes().SetPicker([](const CStringArray& codes, HWND) -> CString {
        offered = codes;
        return L"xx";
    });
    EXPECT_FALSE(MultiRes().SelectLanguage(1, nullptr)); // a code that is not offered
    // The offer lists fr although it has no messages; that is found out when it is picked, and the
    // pick then fails.
    EXPECT_EQ(offered, (CStringArray{L"de", L"fr"}));
    MultiRes().SetPicker([](const CStringArray&, HWND) -> CString { return L"fr"; });
    EXPECT_FALSE(MultiRes().SelectLanguage(1, nullptr));
    MultiRes().SetPicker([](const CStringArray&, HWND) -> CString { return L"de"; });
    // The failed attempts before leave nothing behind that would block a valid pick.
    EXPECT_TRUE(MultiRes().SelectLanguage(1, nullptr));
    EXPECT_EQ(MultiRes().GetMessage(15025), L"Port nicht offen");
}

TEST(Resources, ResourceSwitchKindsNestAndRestore)
{
    LanguageEnv env;
    env.dir.write("en.ini", "[Messages]\n15025=Port failed\n");
    ASSERT_TRUE(MultiRes().SetLanguage(programModule(), 1, 0));
    EXPECT_EQ(load(101), L"&About Test..."); // the program's own table by default
    {
        CMultiResHelper library(RES_MODULE, libraryModule());
        EXPECT_EQ(load(101), L"Library 101");
        // A number missing from the selected table is not looked up in the program's table.
        EXPECT_EQ(load(102), L""); // only the library's table now
        {
            CMultiResHelper language(RES_LANGUAGE);
            EXPECT_EQ(load(15025), L"Port failed");
            EXPECT_EQ(load(101), L""); // with a diagnostic, never a crash
            {
                CMultiResHelper program(RES_PROGRAM_DEFAULTS);
                EXPECT_EQ(load(102), L"Settings");
            }
            // Leaving the inner scope brings back the selection around it, not the default.
            EXPECT_EQ(load(15025), L"Port failed");
        }
        EXPECT_EQ(load(111), L"CalibPFT.ini");
        // The switch belongs to this thread only.
        CString other;
        // The new thread starts with the default selection even though the library is selected
        // here. The join comes before other is read.
        std::thread([&] { other = load(101); }).join();
        EXPECT_EQ(other, L"&About Test...");
    }
    EXPECT_EQ(load(101), L"&About Test...");
    EXPECT_EQ(CurrentResKind(), RES_PROGRAM_DEFAULTS);
}

TEST(Resources, ShippedEnglishHasTheMessagesTheProgramsShow)
{
    ::setenv("TELLAN_LANG_DIR", TELLAN_LANG_SOURCE_DIR, 1);
    ::setenv("TELLAN_LANG", "en", 1);
    MultiRes().Reset();
    ASSERT_TRUE(MultiRes().SetLanguage(nullptr, 1, 0));
    const int reports = diagReportCount();
    std::vector<UINT> ids = {15025, 15027, 15028, 15030, 15034, 15035};
    for (UINT id = 15101; id <= 15110; ++id) ids.push_back(id);
    // EXPECT lets the loop go on, so one run names each missing number.
    for (UINT id : ids) EXPECT_FALSE(MultiRes().GetMessage(id).empty()) << id;
    EXPECT_EQ(diagReportCount(), reports);
    // The result gauge formats these with one integer and one text.
    EXPECT_NE(MultiRes().GetMessage(15027).find(L"%d"), CString::npos);
    EXPECT_NE(MultiRes().GetMessage(15028).find(L"%s"), CString::npos);
    MultiRes().Reset();
    ::unsetenv("TELLAN_LANG");
    ::unsetenv("TELLAN_LANG_DIR");
}
