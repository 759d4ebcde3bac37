// What a write leaves of a file: every line it does not change byte for byte, the encoding and
// byte-order mark as they were; and how integers read.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <string>

#include "platform/ini.h"
#include "platform/multires.h"
#include "platform/stringpath.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

using tellan::test::TempDir;

namespace {

// Builds the bytes of a UTF-16LE file: the mark FF FE, then the low byte of each unit before the
// high one, so U+00E9 becomes E9 00. Units are copied without checking pairs, which lets a test
// store a lone surrogate.
std::string utf16(const std::u16string& text)
{
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) bytes += std::string{char(c & 0xFF), char(c >> 8)};
    return bytes;
}

// One write and the exact bytes on both sides of it. Narrow strings are raw file contents, wide
// ones are arguments to CIni, and `what` labels a failure.
struct Write
{
    const char* what;
    std::string before;
    const wchar_t* section;
    const wchar_t* key;
    const wchar_t* value;
    std::string after;
};

} // namespace

TEST(IniFormat, UntouchedLinesStayByteForByte)
{
    // A changed line keeps its own ending, while an added one takes the ending of the file's first
    // line: C=4 gets CR LF although the line above it ends in LF. A last line without LF is
    // completed first, so "A=1" plus CR gains an LF before B=2 follows.
    const Write cases[] = {
        {"mixed endings, key changed", "[S]\r\nA=1\nB=2\r\n; c\n", L"S", L"B", L"3", "[S]\r\nA=1\nB=3\r\n; c\n"},
        {"mixed endings, key added", "[S]\r\nA=1\nB=2\n", L"S", L"C", L"4", "[S]\r\nA=1\nB=2\nC=4\r\n"},
        {"lone CR ends the file, key changed", "[S]\nA=1\r", L"S", L"A", L"2", "[S]\nA=2\r"},
        {"lone CR ends the file, key added", "[S]\nA=1\r", L"S", L"B", L"2", "[S]\nA=1\r\nB=2\n"},
        {"no final newline, section added", "[S]\r\nA=1", L"T", L"B", L"2", "[S]\r\nA=1\r\n\r\n[T]\r\nB=2\r\n"},
        {"CR inside a line", "[S]\nA=1\rjunk\nB=2\n", L"S", L"B", L"3", "[S]\nA=1\rjunk\nB=3\n"},
        {"mark and 8-bit text", "\xEF\xBB\xBF[S]\nA=caf\xE9\n", L"S", L"B", L"\u00fc", "\xEF\xBB\xBF[S]\nA=caf\xE9\nB=\xFC\n"},
        {"8-bit file", "[S]\nA=caf\xE9\n", L"S", L"B", L"\u20ac", "[S]\nA=caf\xE9\nB=\x80\n"},
        {"8-bit file that stays 8-bit", "[S]\nA=\xC3\xA9\nB=\xE9\n", L"S", L"B", L"\u00fc", "[S]\nA=\xC3\xA9\nB=\xFC\n"},
        {"UTF-8 with mark", "\xEF\xBB\xBF[S]\r\nA=\xC3\xA9\r\n", L"S", L"A", L"\u4e2d", "\xEF\xBB\xBF[S]\r\nA=\xE4\xB8\xAD\r\n"},
        {"UTF-16, mixed endings and an odd last byte", utf16(u"[S]\r\nA=1\nB=2\n") + "!", L"S", L"A", L"\u00e9",
         utf16(u"[S]\r\nA=\u00e9\nB=2\n") + "!"},
        {"UTF-16, key added before an odd last byte", utf16(u"[S]\nA=1\n") + "!", L"S", L"B", L"2",
         utf16(u"[S]\nA=1\nB=2\n") + "!"},
        {"UTF-16, lone surrogate kept", utf16(u"[S]\r\nA=\xD800x\r\nB=1\r\n"), L"S", L"B", L"2",
         utf16(u"[S]\r\nA=\xD800x\r\nB=2\r\n")},
    };
    for (const Write& c : cases) {
        TempDir dir;
        dir.write("f.ini", c.before);
        ASSERT_TRUE(CIni(dir.file("f.ini")).WriteProfileStringW(c.section, c.key, c.value)) << c.what;
        EXPECT_EQ(dir.read("f.ini"), c.after) << c.what;
        // Comparing bytes does not show how they read, so a new object must also get the value
        // back in the encoding it detects.
        EXPECT_EQ(CIni(dir.file("f.ini")).GetProfileStringW(c.section, c.key), c.value) << c.what;
    }
}

TEST(IniFormat, ValueTheEncodingCannotHoldFailsTheWrite)
{
    struct Refused { const char* what; std::string before; const wchar_t* value; const wchar_t* otherReads; };
    // The first two values have no 8-bit code here, and the next two are lone surrogates. In the
    // last case B's E9 is all that keeps the file from being valid UTF-8, so replacing it by
    // "plain" would change what A reads as.
    const Refused cases[] = {
        {"8-bit file", "[S]\nA=caf\xE9\nB=1\n", L"\u4e2d", L"caf\u00e9"},
        {"8-bit file with a mark", "\xEF\xBB\xBF[S]\nA=caf\xE9\nB=1\n", L"\u0394", L"caf\u00e9"},
        {"UTF-8 file", "[S]\nA=caf\xC3\xA9\nB=1\n", L"x\xDC80", L"caf\u00e9"},
        {"UTF-16 file", utf16(u"[S]\nA=caf\u00e9\nB=1\n"), L"\xD800", L"caf\u00e9"},
        // The other 8-bit line would then read as UTF-8 ("\u00e9" instead of "\u00c3\u00a9").
        {"8-bit file that would turn UTF-8", "[S]\nA=\xC3\xA9\nB=\xE9\n", L"plain", L"\u00c3\u00a9"},
    };
    for (const Refused& c : cases) {
        TempDir dir;
        dir.write("f.ini", c.before);
        CIni ini(dir.file("f.ini"));
        EXPECT_FALSE(ini.WriteProfileStringW(L"S", L"B", c.value)) << c.what;
        EXPECT_EQ(CIni::LastWriteError(), EILSEQ) << c.what;
        EXPECT_EQ(dir.read("f.ini"), c.before) << c.what;
        EXPECT_EQ(CIni(dir.file("f.ini")).GetProfileStringW(L"S", L"A"), c.otherReads) << c.what;
        // The object that failed to write is asked too: the refused value must not have altered
        // how it reads the other key.
        EXPECT_EQ(ini.GetProfileStringW(L"S", L"A"), c.otherReads) << c.what;
    }
}

TEST(IniFormat, EraseLeavesNoMark)
{
    TempDir dir;
    dir.write("m.ini", "\xEF\xBB\xBF");
    // An erased file is truly empty: the 3 bytes of the mark go as well.
    ASSERT_TRUE(CIni(dir.file("m.ini")).Erase());
    EXPECT_EQ(dir.read("m.ini"), "");
}

TEST(IniFormat, IntegersParseWithoutOverflowAndClamp)
{
    // On 64-bit Linux long is wider than int, yet the expected long values are limited to 32 bits
    // too.
    struct Case { const char* text; int value; long asLong; };
    // Digits are read up to the first character that does not fit, so "0x1G" gives 1. Text without
    // a digit, such as "0x", gives the default -5 and not 0. "0x10000000000000000" is 2 to the
    // power of 64 and would wrap to 0 in a 64-bit sum, but must clamp.
    const Case cases[] = {
        {"0x1A", 26, 26},
        {"0X1a", 26, 26},
        {"+0x10", 16, 16},
        {"-0x1", -1, -1},
        {"0x7FFFFFFF", INT_MAX, INT32_MAX},
        {"0x80000000", INT_MAX, INT32_MAX},
        {"-0x80000000", INT_MIN, INT32_MIN},
        {"0xFFFFFFFFFFFFFFFF", INT_MAX, INT32_MAX},
        {"0x10000000000000000", INT_MAX, INT32_MAX},
        {"-0x8000000000000000", INT_MIN, INT32_MIN},
        {"-0xFFFFFFFFFFFFFFFFFF", INT_MIN, INT32_MIN},
        {"0x1G", 1, 1},
        {"99999999999999999999999", INT_MAX, INT32_MAX},
        {"-99999999999999999999999", INT_MIN, INT32_MIN},
        {"-2147483649", INT_MIN, INT32_MIN},
        {"12abc", 12, 12},
        {"0x", -5, -5},
        {"-", -5, -5},
        {"x12", -5, -5},
    };
    // GetProfileLong is called with ids, so this table turns 101 and 102 into the section and key
    // written below.
    static const StringEntry table[] = {{101, L"S"}, {102, L"K"}};
    static const ResModule module{"T", table, 2, nullptr};
    for (const Case& c : cases) {
        TempDir dir;
        dir.write("i.ini", std::string("[S]\nK=") + c.text + "\n");
        CIni ini(dir.file("i.ini"));
        EXPECT_EQ(ini.GetProfileIntW(L"S", L"K", -5), c.value) << c.text;
        // The switch has to be alive during the id lookup that follows, because ids are resolved
        // through the current module.
        CMultiResHelper res(RES_MODULE, &module);
        EXPECT_EQ(ini.GetProfileLong(101u, 102u, -5), c.asLong) << c.text;
    }
}
