/*
 * Pins down the text helpers by exact results: rounding and number formatting, Windows-1252
 * conversion in both directions, the nested busy cursor and printf-style formatting with wide
 * text. Tables of cases drive the numeric and formatting checks. The cursor test instead counts
 * calls to a hook that it installs and finally clears.
 */
#include <gtest/gtest.h>

#include "platform/textutil.h"

TEST(Text, RoundAndFormat)
{
    struct Case { double v; int dec; double rounded; const wchar_t* text; };
    // Halves round away from zero, so -2.5 gives -3. 1.005 gives 1.00 because the nearest double
    // lies just below it. -0.0004 rounds to negative zero, yet its text has no minus sign.
    const Case cases[] = {
        {2.5, 0, 3.0, L"3"},       {-2.5, 0, -3.0, L"-3"},   {1.005, 2, 1.0, L"1.00"},
        {3.14159, 3, 3.142, L"3.142"}, {-0.0004, 3, -0.0, L"0.000"}, {1234.5, 1, 1234.5, L"1234.5"},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(utlRound(c.v, c.dec), c.rounded) << c.v;
        CString s;
        EXPECT_EQ(utlDtoa(s, c.v, -1, c.dec, 0), c.text) << c.v;
    }
    // Integer digits are room, not padding: axis labels and list cells stay unpadded.
    struct Room { double v; int digits; int dec; const wchar_t* text; };
    // Integer digits beyond the room cost decimals: 123456.789 has six where five fit, so one of
    // the two decimals goes. The count follows rounding: 99.96 becomes 100.0, one digit over, and
    // prints as 100.
    const Room rooms[] = {
        {7.25, 3, 1, L"7.3"},        {0.0, 5, 0, L"0"},          {-12.345, 5, 2, L"-12.35"},
        {123456.789, 5, 2, L"123456.8"}, {9999999.5, 5, 2, L"10000000"}, {99.96, 2, 1, L"100"},
    };
    for (const auto& r : rooms) {
        CString s;
        EXPECT_EQ(utlDtoa(s, r.v, r.digits, r.dec, 0), r.text) << r.v;
    }
    EXPECT_DOUBLE_EQ(pi_greco(), 3.14159265358979323846);
}

TEST(Text, Windows1252Conversions)
{
    EXPECT_EQ(S2U("caf\xE9 \x80"), L"caf\u00e9 \u20ac");
    char buf[16];
    EXPECT_STREQ(U2S(buf, L"\u00e9\u20ac\u4e2d", sizeof buf), "\xE9\x80?");
    EXPECT_EQ(U2C(L'\u0394'), '?');
    // Three bytes hold two characters and the terminator.
    char small[3];
    EXPECT_STREQ(U2S(small, L"abcdef", sizeof small), "ab");
    // Every byte of a device record survives the round trip, the five unassigned ones included.
    std::string all;
    // Starts at 1 because a zero byte would end the C string early.
    for (int b = 1; b < 256; ++b) all.push_back(char(b));
    EXPECT_EQ(U2S(S2U(all.c_str())), all);
    EXPECT_EQ(S2U(nullptr), L"");
    EXPECT_EQ(U2C(L'\0'), '\0');
}

TEST(Text, BusyCursorIsScopedAndNested)
{
    static int shows = 0, hides = 0;
    CCurs::SetHook([](bool busy) { (busy ? shows : hides)++; });
    {
        CCurs outer(1);
        CCurs inner(1);
        EXPECT_EQ(CCurs::Depth(), 2);
    }
    EXPECT_EQ(CCurs::Depth(), 0);
    // Two nested objects give one show and one hide: only the outermost one reaches the hook.
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(hides, 1);
    CCurs::SetHook(nullptr);
}

TEST(Text, FormatTakesWideTextForPercentS)
{
    struct Case { CString got; const wchar_t* want; };
    auto fmt = [](const wchar_t* f, auto... args) {
        CString s;
        s.Format(f, args...);
        return s;
    };
    const Case cases[] = {
        {fmt(L"%s \t\t\t\t%d\r\n", L"MACHINE_ID", 5), L"MACHINE_ID \t\t\t\t5\r\n"},
        {fmt(L"%s \t\t%.1f\r\n", L"", 1.0), L" \t\t1.0\r\n"},
        {fmt(L"[%-6s|%4s]", L"ab", L"\u00e9"), L"[ab    |   \u00e9]"},
        {fmt(L"%c%C%lc%hs%S", L'\u20ac', 'x', L'y', "narrow", "8bit"), L"\u20acxynarrow8bit"},
        {fmt(L"100%% %ls %05.1f %lu", L"ok", 2.25, 7ul), L"100% ok 002.2 7"},
        {fmt(L"0x%04lX", 30ul), L"0x001E"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
    const std::wstring longText(1000, L'x');
    EXPECT_EQ(fmt(L"<%s>", longText.c_str()), L"<" + longText + L">");
}
