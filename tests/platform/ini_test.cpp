/*
 * Drives CIni against real files: a test puts raw bytes into its own temporary directory, reads or
 * writes through CIni, then compares values and often the exact bytes left behind. Many checks go
 * through a newly made CIni, so that the answer cannot come from state held by the object that
 * wrote. The cache switch, the program module and the environment belong to the whole process, so
 * the tests that change them set them back at their end. Later tests add random writes and threads
 * to compare cached answers with the file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/ini.h"
#include "platform/multires.h"
#include "platform/stringpath.h"
#include "support/temp_dir.h"

using tellan::test::TempDir;

TEST(Ini, MissingFileSectionOrKeyReadsDefault)
{
    TempDir dir;
    // Making the object for an absent file is no error; its lookups simply give the default, which
    // is an empty string if the caller names none.
    CIni none(dir.file("absent.ini"));
    EXPECT_EQ(none.GetProfileIntW(L"S", L"K", 42), 42);
    EXPECT_EQ(none.GetProfileStringW(L"S", L"K", L"dflt"), L"dflt");
    EXPECT_EQ(none.GetProfileStringW(L"S", L"K"), L"");

    dir.write("a.ini", "[S]\nK=7\n");
    CIni ini(dir.file("a.ini"));
    // First the key is missing in an existing section, then the section itself, and only the exact
    // pair finds 7.
    EXPECT_EQ(ini.GetProfileIntW(L"S", L"Other", -1), -1);
    EXPECT_EQ(ini.GetProfileIntW(L"T", L"K", -1), -1);
    EXPECT_EQ(ini.GetProfileIntW(L"S", L"K", -1), 7);
}

TEST(Ini, IntegersRoundTripIncludingNegative)
{
    TempDir dir;
    CIni ini(dir.file("n.ini"));
    // The smallest int is written as a subtraction because 2147483648 does not fit an int before
    // the minus sign is applied.
    for (int v : {0, 1, -1, 65535, -32768, 2147483647, -2147483647 - 1}) {
        ASSERT_TRUE(ini.WriteProfileInt(L"Numbers", L"Value", v));
        // 12345 is not among the written values, so a key that failed to arrive cannot pass as a
        // success.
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
    // Names come back as spelled in the file, in its order; sorting would have put alpha first.
    EXPECT_EQ(names, (CStringArray{L"Zeta", L"alpha", L"Mid"}));
}

TEST(Ini, WriteKeepsCommentsAndUnknownLines)
{
    TempDir dir;
    dir.write("k.ini", "; calibration file\n[A]\n# note\nX=1\nthis line means nothing\n\n[B]\nY=2\n");
    CIni ini(dir.file("k.ini"));
    // The lookup ignores case and only the value is replaced, so the file keeps its own spelling,
    // [A] and X.
    ASSERT_TRUE(ini.WriteProfileInt(L"a", L"x", 5));
    // A new key goes directly below the last key of its section, here X, and not below the unknown
    // line or the blank one that follow.
    ASSERT_TRUE(ini.WriteProfileInt(L"A", L"New", 6));
    ASSERT_TRUE(ini.WriteProfileStringW(L"C", L"Z", L"three"));
    EXPECT_EQ(dir.read("k.ini"),
              "; calibration file\n[A]\n# note\nX=5\nNew=6\nthis line means nothing\n\n[B]\nY=2\n\n[C]\nZ=three\n");
    // A line without an equals sign is kept in the file but is no key, so the lookup gives the
    // default.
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
    // The write goes through an object made after the last read, and the next fresh object must
    // see 333 rather than a remembered 22.
    other.WriteProfileInt(L"S", L"K", 333); // by another object
    EXPECT_EQ(CIni(dir.file("e.ini")).GetProfileIntW(L"S", L"K", 0), 333);
}

TEST(Ini, EncodingsAreReadAndKept)
{
    TempDir dir;
    // UTF-16LE with a byte-order mark: "[S]\r\nK=é\r\n"
    const std::u16string text = u"[S]\r\nK=\u00e9\r\n";
    std::string bytes = "\xFF\xFE";
    // The low byte goes first, as the mark FF FE announces: U+00E9 is stored as E9 00.
    for (char16_t c : text) bytes += std::string{char(c & 0xFF), char(c >> 8)};
    dir.write("w.ini", bytes);
    CIni w(dir.file("w.ini"));
    EXPECT_EQ(w.GetProfileStringW(L"S", L"K"), L"\u00e9");
    w.WriteProfileStringW(L"S", L"L", L"\u20ac");
    const std::string after = dir.read("w.ini");
    ASSERT_GE(after.size(), 2u);
    // The mark must survive the write, or the next reader would have to guess the encoding of the
    // two-byte text.
    EXPECT_EQ(after.substr(0, 2), "\xFF\xFE");
    EXPECT_EQ(CIni(dir.file("w.ini")).GetProfileStringW(L"S", L"L"), L"\u20ac");

    dir.write("b.ini", "\xEF\xBB\xBF[S]\nK=\xC3\xA9\n");
    CIni b(dir.file("b.ini"));
    EXPECT_EQ(b.GetProfileStringW(L"S", L"K"), L"\u00e9");
    b.WriteProfileInt(L"S", L"N", 1);
    // The mark stays at the front exactly once, and the added line is in UTF-8 like the rest.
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
    // The mask drops the file type bits. A save that made a new file with default permissions
    // would commonly show 0644 here.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    ASSERT_TRUE(ini.Erase());
    EXPECT_EQ(dir.read("p.ini"), "");
    // The same object answered from this file before, so it must notice that its K=2 is gone.
    EXPECT_EQ(ini.GetProfileIntW(L"S", L"K", -1), -1);
}

TEST(Ini, ForceWriteDefaultsWritesMissingKeys)
{
    TempDir dir;
    CIni ini(dir.file("f.ini"));
    // From this call on, a lookup that finds no key also writes the default it returns. It must
    // therefore come before the reads.
    ini.ForceWriteDefaults();
    EXPECT_EQ(ini.GetProfileIntW(L"Graph.DLL", L"Tick", 4), 4);
    EXPECT_EQ(ini.GetProfileStringW(L"Graph.DLL", L"Font", L"Arial"), L"Arial");
    // The lines stand in the order of the two reads, and the section was created once by the
    // first.
    EXPECT_EQ(dir.read("f.ini"), "[Graph.DLL]\nTick=4\nFont=Arial\n");
}

namespace {
// Serves two tests: one uses the ids, and DefaultAndSystemProfileFiles uses the t.ini given below
// as the program's default file.
const StringEntry kTable[] = {{101, L"Sec"}, {102, L"Key"}};
TELLAN_DEFINE_STRING_TABLE(testModule, "T", kTable, L"t.ini")
} // namespace

TEST(Ini, IdLookupsUseTheCurrentResourceSource)
{
    TempDir dir;
    dir.write("i.ini", "[Sec]\nKey=9\n");
    CIni ini(dir.file("i.ini"));
    {
        // The switch to this module ends with the inner scope, which is why the scope exists.
        CMultiResHelper res(RES_MODULE, testModule());
        EXPECT_EQ(ini.GetProfileIntW(101u, 102u, 0), 9);
    }
    // Outside the switch the ids name nothing in the (absent) program table.
    EXPECT_EQ(ini.GetProfileIntW(101u, 102u, -1), -1);
}

TEST(Ini, SameSizeEditBehindTheCacheIsSeen)
{
    TempDir dir;
    // One digit keeps the file at 8 bytes in each round, and neighbouring rounds always differ, so
    // an outdated copy fails at once. A check of size and time alone could miss such a change.
    for (int round = 0; round < 20; ++round) {
        // Same size, same inode and (within one clock tick) the same modification time.
        dir.write("s.ini", "[S]\nK=" + std::to_string(round % 10) + "\n");
        ASSERT_EQ(CIni(dir.file("s.ini")).GetProfileIntW(L"S", L"K", -1), round % 10) << round;
    }
}

TEST(Ini, FileThatCannotBeReadIsNeverReplaced)
{
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "d.ini"); // opens, but every read fails
    CIni ini(dir.file("d.ini"));
    EXPECT_EQ(ini.GetProfileIntW(L"S", L"K", 5), 5);
    // A file that cannot be read is not the same as an empty one: writing would replace contents
    // nobody has seen, so the write has to fail.
    EXPECT_FALSE(ini.WriteProfileInt(L"S", L"K", 1));
    EXPECT_NE(CIni::LastWriteError(), 0);
    EXPECT_FALSE(ini.Erase());
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "d.ini"));
    ASSERT_TRUE(CIni(dir.file("ok.ini")).WriteProfileInt(L"S", L"K", 1));
    // A successful write resets the error to 0, so the failure from d.ini does not linger.
    EXPECT_EQ(CIni::LastWriteError(), 0);
}

TEST(Ini, ValuesReadBackAsWritten)
{
    TempDir dir;
    CIni ini(dir.file("v.ini"));
    // Padding and outer quotes are the hard cases, as a plain reading would trim or strip them.
    // The default "none" tells a stored empty value from a missing key.
    for (const wchar_t* v : {L"plain", L"  padded ", L"\"quoted\"", L"a=b;c", L"", L"\u00e9\u20ac", L"\"", L"x\"y\""}) {
        ASSERT_TRUE(ini.WriteProfileStringW(L"S", L"V", v));
        EXPECT_EQ(CIni(dir.file("v.ini")).GetProfileStringW(L"S", L"V", L"none"), v) << v;
    }
    ini.WriteProfileStringW(L"S", L"V", L"line\nbreak"); // never a line of its own
    // The line break is stored as a space. Written as it is, the rest of the value would become a
    // separate line of the file.
    EXPECT_EQ(CIni(dir.file("v.ini")).GetProfileStringW(L"S", L"V"), L"line break");
    ini.WriteProfileStringW(L"S", L"V", L"plain");
    // After all these writes there is still one V line, and a value that needs no quotes is stored
    // without them.
    EXPECT_EQ(dir.read("v.ini"), "[S]\nV=plain\n");

    dir.write("h.ini", "[S]\n  Gain Exp  =  1000  \n");
    CIni hand(dir.file("h.ini"));
    // Blanks around name and value are not part of either, and inner ones are.
    EXPECT_EQ(hand.GetProfileStringW(L"s", L"gain exp"), L"1000");
    ASSERT_TRUE(hand.WriteProfileInt(L"S", L"Gain Exp", 1000)); // unchanged: the hand layout stays
    EXPECT_EQ(dir.read("h.ini"), "[S]\n  Gain Exp  =  1000  \n");
}

TEST(Ini, RepeatedKeysAndSectionsFirstOneWins)
{
    TempDir dir;
    dir.write("r.ini", "[A]\nK=1\nk=2\nL=3\n[a]\nK=9\nM=4\n");
    CIni ini(dir.file("r.ini"));
    EXPECT_EQ(ini.GetProfileIntW(L"A", L"K", 0), 1);
    CStringArray names;
    // The second [a] counts as a repeat of [A], so its M is not listed, and k is a repeat of K:
    // two names remain.
    EXPECT_EQ(ini.GetEntryNames(names, L"a"), 2);
    EXPECT_EQ(names, (CStringArray{L"K", L"L"}));
    EXPECT_EQ(ini.GetSectionNames(names), 1);
    ASSERT_TRUE(ini.WriteProfileInt(L"a", L"K", 5));
    // Reads take the first K, so the write must change that one; the later repeats stay as they
    // were.
    EXPECT_EQ(dir.read("r.ini"), "[A]\nK=5\nk=2\nL=3\n[a]\nK=9\nM=4\n");
}

namespace {
// Stands for a library with its own default file, CalibPFT.ini, separate from the program's t.ini.
const StringEntry kCalibTable[] = {{114, L"Enabled signals"}, {115, L"Code"}};
TELLAN_DEFINE_STRING_TABLE(calibModule, "Calib", kCalibTable, L"CalibPFT.ini")
} // namespace

TEST(Ini, DefaultAndSystemProfileFiles)
{
    TempDir dir;
    ::setenv("TELLAN_PROGRAM_DIR", dir.path().c_str(), 1);
    ::setenv("TELLAN_SYSTEM_INI", (dir.path() / "system.ini").c_str(), 1);

    MultiRes().SetProgramModule(nullptr);
    // Without a program module the file is named after the running executable, so renaming the
    // test binary breaks this check.
    EXPECT_EQ(CIni().GetPath(), dir.file("test_platform.ini")); // named after the program
    MultiRes().SetProgramModule(testModule());
    ASSERT_TRUE(CIni().WriteProfileInt(L"Settings", L"ComPort", 3));
    EXPECT_EQ(dir.read("t.ini"), "[Settings]\nComPort=3\n");
    {
        CMultiResHelper res(RES_MODULE, calibModule()); // a library's own default file
        // While the library's module is current, the same default constructor leads to
        // CalibPFT.ini, and the ids resolve in that module's table.
        ASSERT_TRUE(CIni().WriteProfileInt(114u, 115u, 30));
        EXPECT_EQ(CIni(dir.file("CalibPFT.ini")).GetProfileLong(114u, 115u, 0), 30);
    }
    EXPECT_EQ(dir.read("CalibPFT.ini"), "[Enabled signals]\nCode=30\n");

    CIni sys(dir.file("t.ini"));
    // The object was made for t.ini, but from this call on it works on the system file. The
    // default written by the next read must land there, and t.ini must stay as it was.
    sys.UseSystemFile();
    sys.ForceWriteDefaults();
    EXPECT_EQ(sys.GetProfileIntW(L"Graph.DLL", L"Font size", 8), 8);
    EXPECT_EQ(dir.read("system.ini"), "[Graph.DLL]\nFont size=8\n");
    EXPECT_EQ(dir.read("t.ini"), "[Settings]\nComPort=3\n");

    // Later tests in this process would otherwise inherit the module.
    MultiRes().SetProgramModule(nullptr);
    ::unsetenv("TELLAN_PROGRAM_DIR");
    ::unsetenv("TELLAN_SYSTEM_INI");
}

TEST(Ini, UncachedReadsGiveTheSameAnswers)
{
    TempDir dir;
    dir.write("u.ini", "[S]\nK=1\n");
    // This switch is static, so it affects every CIni in the process until it is turned on again
    // below.
    CIni::SetCacheEnabled(false);
    CIni ini(dir.file("u.ini"));
    EXPECT_EQ(ini.GetProfileIntW(L"S", L"K", 0), 1);
    ASSERT_TRUE(ini.WriteProfileInt(L"S", L"K", -7));
    EXPECT_EQ(ini.GetProfileIntW(L"S", L"K", 0), -7);
    dir.write("u.ini", "[S]\nK=8\n");
    // The same object wrote -7 and must now return what was put into the file behind its back.
    EXPECT_EQ(ini.GetProfileIntW(L"S", L"K", 0), 8);
    CIni::SetCacheEnabled(true);
    // With caching on again, a copy kept from before the switch must not be served.
    EXPECT_EQ(CIni(dir.file("u.ini")).GetProfileIntW(L"S", L"K", 0), 8);
}

TEST(Ini, SaveRemovesTemporariesOfDeadWriters)
{
    TempDir dir;
    dir.write("t.ini", "[S]\nK=1\n");
    // The name holds the target's name, a process id and a number. Here the id belongs to no
    // running process, so the file is a leftover.
    dir.write(".t.ini.999999.0.tmp", "[S]\nK="); // no such process
    dir.write(".t.ini." + std::to_string(::getppid()) + ".0.tmp", "[S]\n"); // a live writer's
    dir.write(".t.ini." + std::to_string(::getppid()) + ".1.tmp", "[S]\n");
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    // Its process is alive, but the file is an hour old, so number 1 is removed while the new
    // number 0 stays.
    std::filesystem::last_write_time(dir.path() / (".t.ini." + std::to_string(::getppid()) + ".1.tmp"), old);
    dir.write(".other.ini.999999.0.tmp", "x"); // another file's: not ours to judge

    ASSERT_TRUE(CIni(dir.file("t.ini")).WriteProfileInt(L"S", L"K", 1)); // changes nothing, still cleans
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    // A directory is listed in no particular order, so the names are sorted before the comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".other.ini.999999.0.tmp", ".t.ini." + std::to_string(::getppid()) + ".0.tmp", "t.ini"}));
}

TEST(Ini, NamesTheFileCannotHoldAreRefused)
{
    TempDir dir;
    CIni ini(dir.file("n.ini"));
    struct Case { const wchar_t* section; const wchar_t* key; };
    // Each name would read back as something else: "]" closes the header early, "K=V" splits at
    // the equals sign, ";" and "#" start comments, "[" starts a header and a line break splits the
    // line. Blank names are empty once trimmed.
    for (const Case& c : {Case{L"A]B", L"K"}, Case{L"A", L"K=V"}, Case{L"A", L";K"}, Case{L"A", L"#K"},
                          Case{L"A", L"[K"}, Case{L"A\nB", L"K"}, Case{L"  ", L"K"}, Case{L"A", L""}})
        EXPECT_FALSE(ini.WriteProfileStringW(c.section, c.key, L"v")) << c.section << " " << c.key;
    // None of the refused writes may leave so much as a section header.
    EXPECT_EQ(dir.read("n.ini"), "");
    ASSERT_TRUE(ini.WriteProfileStringW(L" A ", L" Key ", L"v")); // names are trimmed, as reads trim them
    EXPECT_EQ(dir.read("n.ini"), "[A]\nKey=v\n");
    EXPECT_EQ(ini.GetProfileStringW(L"A ", L" key"), L"v");
}

TEST(Ini, CachedCopyAfterWritesMatchesTheFile)
{
    TempDir dir;
    // Repeated keys and sections, a comment, a line without meaning and an empty section are
    // present from the start, since these are where an updated copy and a new parse could come to
    // differ.
    dir.write("m.ini", "; head\n[A]\nK1=1\n; inside A\n\n[B]\nX=1\nx=dup\n[a]\nK1=late\nnot understood\n[C]\n");
    CIni ini(dir.file("m.ini"));
    // A fixed seed repeats the same sequence in each run, so a failure can be reproduced.
    std::mt19937 rng(7);
    // A and a are one section, b differs in case from the file's B, and D is missing until a write
    // creates it.
    const wchar_t* sections[] = {L"A", L"b", L"C", L"D", L"a"};
    for (int step = 0; step < 200; ++step) {
        const std::wstring key = L"K" + std::to_wstring(rng() % 6);
        const std::wstring value = std::to_wstring(rng() % 4);
        // With just 6 keys and 4 values, the 200 writes often hit a key that exists or a value
        // that is already there, besides adding new ones.
        ASSERT_TRUE(ini.WriteProfileStringW(sections[rng() % 5], key.c_str(), value.c_str()));
        // Comparison happens after every 20th write, at steps 19, 39 and so on to 199, so several
        // updates pile up between two checks.
        if (step % 20 != 19) continue;
        // A copy elsewhere is parsed from disk; the original is served from the updated copy.
        std::filesystem::copy_file(dir.path() / "m.ini", dir.path() / "copy.ini",
                                   std::filesystem::copy_options::overwrite_existing);
        CIni fresh(dir.file("copy.ini"));
        CStringArray a, b;
        // Count and order of sections are compared before their contents, so a name in the wrong
        // place fails even if its values agree.
        ASSERT_EQ(ini.GetSectionNames(a), fresh.GetSectionNames(b));
        ASSERT_EQ(a, b);
        for (const CString& s : a) {
            CStringArray ka, kb;
            ASSERT_EQ(ini.GetEntryNames(ka, s.c_str()), fresh.GetEntryNames(kb, s.c_str()));
            ASSERT_EQ(ka, kb) << ToUtf8(s);
            for (const CString& k : ka)
                ASSERT_EQ(ini.GetProfileStringW(s.c_str(), k.c_str()), fresh.GetProfileStringW(s.c_str(), k.c_str()));
        }
    }
    EXPECT_NE(dir.read("m.ini").find("; inside A\n"), std::string::npos);
    EXPECT_NE(dir.read("m.ini").find("not understood\n"), std::string::npos);
}

TEST(Ini, WriteThroughALinkKeepsTheLink)
{
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "real");
    dir.write("real/CalibPFT.ini", "[S]\nK=1\n");
    std::filesystem::create_symlink(dir.path() / "real" / "CalibPFT.ini", dir.path() / "link.ini");
    CIni ini(dir.file("link.ini"));
    ASSERT_TRUE(ini.WriteProfileInt(L"S", L"K", 2));
    // Renaming a new file onto link.ini would have left a regular file here and the old value in
    // real.
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "link.ini"));
    EXPECT_EQ(dir.read("real/CalibPFT.ini"), "[S]\nK=2\n");
    EXPECT_EQ(CIni(dir.file("real/CalibPFT.ini")).GetProfileIntW(L"S", L"K", 0), 2);
}

TEST(Ini, ReadersBesideAWriterSeeWholeValues)
{
    TempDir dir;
    const std::wstring path = dir.file("c.ini");
    // The file must hold a value before the readers start, or their default of -1 would count as
    // an error.
    ASSERT_TRUE(CIni(path).WriteProfileInt(L"S", L"K", 0));
    std::atomic<bool> done{false};
    std::atomic<int> bad{0}, reads{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&] {
            CIni held(path); // a long-lived object beside fresh ones
            while (!done) {
                const int a = CIni(path).GetProfileIntW(L"S", L"K", -1);
                const int b = held.GetProfileIntW(L"S", L"K", -1);
                // The writer stores only multiples of 10 from 0 to 100. A different number means a
                // partly written value, and -1 means the file or the key was missing for a moment.
                if (a < 0 || a > 100 || a % 10 != 0 || b < 0 || b > 100 || b % 10 != 0) ++bad;
                ++reads;
            }
        });
    // Eleven values, written ten times each, make 110 saves, nine in ten of which leave the value
    // as it is.
    for (int i = 0; i <= 100; i += 10)
        for (int r = 0; r < 10; ++r) ASSERT_TRUE(CIni(path).WriteProfileInt(L"S", L"K", i));
    done = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(bad, 0);
    // Without this the test could pass although no reader ever looked at the file.
    EXPECT_GT(reads, 0);
    EXPECT_EQ(CIni(path).GetProfileIntW(L"S", L"K", -1), 100);
}
