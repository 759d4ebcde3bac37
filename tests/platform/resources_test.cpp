#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/diag.h"
#include "platform/msgservice.h"
#include "platform/multires.h"
#include "test_support.h"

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
    const int reports = diagReportCount();
    EXPECT_EQ(MultiRes().GetMessage(15999), L"");
    EXPECT_EQ(diagReportCount(), reports + 1);
    {
        CMultiResHelper lang(RES_LANGUAGE);
        CString s;
        EXPECT_TRUE(s.LoadString(15025));
        EXPECT_EQ(s, L"Port failed");
    }

    MultiRes().Reset();
    ::setenv("TELLAN_LANG", "xx", 1);
    EXPECT_FALSE(MultiRes().SetLanguage(nullptr, 1, 0));
    ::setenv("TELLAN_LANG_PICK", "en", 1);
    EXPECT_TRUE(MultiRes().SelectLanguage(1, nullptr));
    ::unsetenv("TELLAN_LANG_PICK");
    ::unsetenv("TELLAN_LANG");
}

TEST(Resources, ScriptedMessagesRecordWhatIsShown)
{
    tellan::ScriptedMessages messages;
    messages.QueueAnswer(IDNO);
    EXPECT_EQ(AfxMessageBox(L"Write?", MB_YESNO | MB_ICONQUESTION), IDNO);
    EXPECT_EQ(AfxMessageBox(L"Done", MB_ICONINFORMATION), IDOK);
    auto shown = messages.shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, L"Write?");
    EXPECT_EQ(shown[0].icon(), UINT(MB_ICONQUESTION));
    EXPECT_EQ(shown[1].icon(), UINT(MB_ICONINFORMATION));
}

TEST(Resources, DatesAndTimes)
{
    EXPECT_EQ(CIntl::FormatDate(Intl(), 2440588), L"01/01/1970");
    EXPECT_EQ(CIntl::FormatTime(Intl(), 39599, 5), L"10:59:59");
    EXPECT_EQ(CIntl::FormatTime(Intl(), 3660, 0), L"1:01");
}
