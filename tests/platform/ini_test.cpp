#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/ini.h"
#include "platform/multires.h"
#include "test_support.h"

using tellan::test::TempDir;

TEST(Ini, MissingFileSectionOrKeyReadsDefault)
{
    TempDir dir;
    CIni none(dir.file("absent.ini"));
    EXPECT_EQ(none.GetProfileIntW(L"S", L"K", 42), 42);
    EXPECT_EQ(none.GetProfileStringW(L"S", L"K", L"dflt"), L"dflt");
    EXPECT_EQ(none.GetProfileStringW(L"S", L"K"), L"");

    dir.write("a.ini", "[S]\nK=7\n");
    CIni ini(dir.file("a.ini"));
    EXPECT_EQ(ini.GetProfileIntW(L"S", L"Other", -1), -1);
    EXPECT_EQ(ini.GetProfileIntW(L"T", L"K", -1), -1);
    EXPECT_EQ(ini.GetProfileIntW(L"S", L"K", -1), 7);
}

TEST(Ini, IntegersRoundTripIncludingNegative)
{
    TempDir dir;
    CIni ini(dir.file("n.ini"));
    for (int v : {0, 1, -1, 65535, -32768, 2147483647, -2147483647 - 1}) {
        ASSERT_TRUE(ini.WriteProfileInt(L"Numbers", L"Value", v));
        EXPECT_EQ(CIni(dir.file("n.ini")).GetProfileIntW(L"Numbers", L"Value", 12345), v);
    }
}

TEST(Ini, NamesMatchWithoutCaseAndKeysKeepFileOrder)
{
    TempDir dir;
    dir.write("c.ini", "; head comment\n[Enabled Signals]\nZeta=1\nalpha=2\nMid=3\n");
    CIni ini(dir.file("c.ini"));
    EXPECT_EQ(ini.GetProfileIntW(L"ENABLED signals", L"ALPHA", 0), 2);
    CStringArray names;
    EXPECT_EQ(ini.GetEntryNames(names, L"enabled signals"), 3);
    EXPECT_EQ(names, (CStringArray{L"Zeta", L"alpha", L"Mid"}));
}

TEST(Ini, WriteKeepsCommentsAndUnknownLines)
{
    TempDir dir;
    dir.write("k.ini", "; calibration file\n[A]\n# note\nX=1\nthis line means nothing\n\n[B]\nY=2\n");
    CIni ini(dir.file("k.ini"));
    ASSERT_TRUE(ini.WriteProfileInt(L"a", L"x", 5));
    ASSERT_TRUE(ini.WriteProfileInt(L"A", L"New", 6));
    ASSERT_TRUE(ini.WriteProfileStringW(L"C", L"Z", L"three"));
    EXPECT_EQ(dir.read("k.ini"),
              "; calibration file\n[A]\n# note\nX=5\nNew=6\nthis line means nothing\n\n[B]\nY=2\n\n[C]\nZ=three\n");
    EXPECT_EQ(ini.GetProfileIntW(L"A", L"this line means nothing", -9), -9);
}

TEST(Ini, EditBehindTheCacheIsSeen)
{
    TempDir dir;
    dir.write("e.ini", "[S]\nK=1\n");
    EXPECT_EQ(CIni(dir.file("e.ini")).GetProfileIntW(L"S", L"K", 0), 1);
    dir.write("e.ini", "[S]\nK=22\n"); // by hand, same inode
    EXPECT_EQ(CIni(dir.file("e.ini")).GetProfileIntW(L"S", L"K", 0), 22);
    CIni other(dir.file("e.ini"));
    other.WriteProfileInt(L"S", L"K", 333); // by another object
    EXPECT_EQ(CIni(dir.file("e.ini")).GetProfileIntW(L"S", L"K", 0), 333);
}

TEST(Ini, EncodingsAreReadAndKept)
{
    TempDir dir;
    // UTF-16LE with a byte-order mark: "[S]\r\nK=é\r\n"
    const std::u16string text = u"[S]\r\nK=\u00e9\r\n";
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) bytes += std::string{char(c & 0xFF), char(c >> 8)};
    dir.write("w.ini", bytes);
    CIni w(dir.file("w.ini"));
    EXPECT_EQ(w.GetProfileStringW(L"S", L"K"), L"\u00e9");
    w.WriteProfileStringW(L"S", L"L", L"\u20ac");
    const std::string after = dir.read("w.ini");
    ASSERT_GE(after.size(), 2u);
    EXPECT_EQ(after.substr(0, 2), "\xFF\xFE");
    EXPECT_EQ(CIni(dir.file("w.ini")).GetProfileStringW(L"S", L"L"), L"\u20ac");

    dir.write("b.ini", "\xEF\xBB\xBF[S]\nK=\xC3\xA9\n");
    CIni b(dir.file("b.ini"));
    EXPECT_EQ(b.GetProfileStringW(L"S", L"K"), L"\u00e9");
    b.WriteProfileInt(L"S", L"N", 1);
    EXPECT_EQ(dir.read("b.ini"), "\xEF\xBB\xBF[S]\nK=\xC3\xA9\nN=1\n");
}

TEST(Ini, WriteKeepsPermissionsAndEraseEmpties)
{
    TempDir dir;
    dir.write("p.ini", "[S]\nK=1\n");
    const std::string path = (dir.path() / "p.ini").string();
    ::chmod(path.c_str(), 0640);
    CIni ini(dir.file("p.ini"));
    ASSERT_TRUE(ini.WriteProfileInt(L"S", L"K", 2));
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    ASSERT_TRUE(ini.Erase());
    EXPECT_EQ(dir.read("p.ini"), "");
    EXPECT_EQ(ini.GetProfileIntW(L"S", L"K", -1), -1);
}

TEST(Ini, ForceWriteDefaultsWritesMissingKeys)
{
    TempDir dir;
    CIni ini(dir.file("f.ini"));
    ini.ForceWriteDefaults();
    EXPECT_EQ(ini.GetProfileIntW(L"Graph.DLL", L"Tick", 4), 4);
    EXPECT_EQ(ini.GetProfileStringW(L"Graph.DLL", L"Font", L"Arial"), L"Arial");
    EXPECT_EQ(dir.read("f.ini"), "[Graph.DLL]\nTick=4\nFont=Arial\n");
}

namespace {
const StringEntry kTable[] = {{101, L"Sec"}, {102, L"Key"}};
TELLAN_DEFINE_STRING_TABLE(testModule, "T", kTable, L"t.ini")
} // namespace

TEST(Ini, IdLookupsUseTheCurrentResourceSource)
{
    TempDir dir;
    dir.write("i.ini", "[Sec]\nKey=9\n");
    CIni ini(dir.file("i.ini"));
    {
        CMultiResHelper res(RES_MODULE, testModule());
        EXPECT_EQ(ini.GetProfileIntW(101u, 102u, 0), 9);
    }
    // Outside the switch the ids name nothing in the (absent) program table.
    EXPECT_EQ(ini.GetProfileIntW(101u, 102u, -1), -1);
}
