// What a profile path may name: regular files only, shared by processes, whatever its bytes.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/ini.h"
#include "platform/kernel.h"
#include "platform/stringpath.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

using tellan::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Runs `body` in a child process that a watchdog kills after `seconds`: a call that blocks
// fails the test instead of hanging the run.  The child's exit code is the number of failed
// checks it counted (255 when killed).
int inChild(const std::function<int()>& body, unsigned seconds = 20)
{
    // Failed gtest checks in a child would not reach the parent's report, so the body counts its
    // failures and only the exit status carries them back.
    const pid_t child = ::fork();
    // The child leaves through _exit inside this branch, so it never runs the rest of the test,
    // nor the destructors of objects that fork copied, such as the parent's TempDir.
    if (child == 0) {
        ::alarm(seconds);
        ::_exit(body());
    }
    int status = 0;
    // A failed fork gives -1 and must not reach waitpid, where -1 means "whichever child ends
    // first".
    if (child < 0 || ::waitpid(child, &status, 0) != child) return 255;
    // An exit status keeps only the low 8 bits, so a count of 256 would read as 0. The bodies in
    // this file stay far below that: the longest makes 4 checks on 2 paths, 8 at most.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

// A character device of our own: as root a write that replaced it would replace a system node.
// /dev/null itself where nodes cannot be made (there, nobody but root could replace it).
fs::path makeDeviceNode(const TempDir& dir)
{
    const fs::path node = dir.path() / "null-node";
    // Making a device node normally takes privilege, so for an ordinary user this fails and the
    // fallback is returned. Device 1,3 is what /dev/null is on Linux.
    if (::mknod(node.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0) return node;
    return "/dev/null";
}

} // namespace

TEST(IniFiles, NodesAndLinksToNodesAreRefusedAndKept)
{
    TempDir dir;
    const fs::path node = makeDeviceNode(dir);
    fs::create_symlink(node, dir.path() / "link.ini");
    // The same checks run on the node by its own name and through the link, since a test of the
    // link alone would not show what it leads to.
    for (const fs::path& p : {node, dir.path() / "link.ini"}) {
        CIni ini(p.wstring());
        // The refusal is silent for a reader: it gets the default it passed, as with a missing
        // key.
        EXPECT_EQ(ini.GetProfileIntW(L"S", L"K", 5), 5) << p;
        EXPECT_FALSE(ini.WriteProfileInt(L"S", L"K", 1)) << p;
        // LastWriteError is static and not tied to one object, so it is read directly after the
        // write it belongs to, before Erase runs.
        EXPECT_EQ(CIni::LastWriteError(), ENOTSUP) << p;
        EXPECT_EQ(CIni::ErrorText(CIni::LastWriteError()), "is not a regular file");
        EXPECT_FALSE(ini.Erase()) << p;
        struct stat st{};
        // The node itself is examined whichever path was used, so a write through the link that
        // had replaced its target by a regular file would show here.
        ASSERT_EQ(::stat(node.c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << p;
        EXPECT_EQ(CIni::FileProblem(p.wstring()), "is not a regular file");
    }
    // The stat above looks at the node only. This looks at the link's own name, which a save by
    // renaming a new file over it would have turned into a regular file.
    EXPECT_TRUE(fs::is_symlink(dir.path() / "link.ini"));
}

TEST(IniFiles, FifoNeitherBlocksAReadNorAWrite)
{
    TempDir dir;
    const fs::path fifo = dir.path() / "fifo.ini";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink(fifo, dir.path() / "fifo-link.ini");
    // Opening a FIFO for reading normally waits until somebody opens it for writing, and nobody
    // does here. A blocking open would therefore hang, and the watchdog turns that into 255.
    const int failed = inChild([&] {
        int bad = 0;
        for (const fs::path& p : {fifo, dir.path() / "fifo-link.ini"}) {
            CIni ini(p.wstring());
            bad += ini.GetProfileIntW(L"S", L"K", 5) != 5;
            // The write has to fail, so a returned true adds 1 to the count.
            bad += ini.WriteProfileInt(L"S", L"K", 1);
            bad += CIni::LastWriteError() != ENOTSUP;
            bad += CIni::FileProblem(p.wstring()) != "is not a regular file";
        }
        return bad;
    });
    EXPECT_EQ(failed, 0);
    struct stat st{};
    // lstat does not follow links, so this proves that the name still belongs to the FIFO itself.
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(IniFiles, EndlessAndOversizedFilesAreRefused)
{
    TempDir dir;
    // Reading /dev/zero never reaches an end, but the link leads to a character device, so the
    // expected error is the one for a wrong file type and not the one for size.
    fs::create_symlink("/dev/zero", dir.path() / "zero.ini");
    // Sparse, so it costs no disk: one byte past the cap.
    dir.write("big.ini", "[S]\nK=1\n");
    // The file grows from 8 bytes by zero bytes, and K=1 stays at its front. A reader that took
    // just the first part of the file would return 1 instead of the default 5.
    fs::resize_file(dir.path() / "big.ini", CIni::kMaxFileBytes + 1);
    struct Case { const char* name; int error; };
    for (const Case& c : {Case{"zero.ini", ENOTSUP}, Case{"big.ini", EFBIG}}) {
        const int failed = inChild([&] {
            CIni ini(dir.file(c.name));
            int bad = ini.GetProfileIntW(L"S", L"K", 5) != 5;
            bad += ini.WriteProfileInt(L"S", L"K", 2);
            bad += CIni::LastWriteError() != c.error;
            return bad;
        });
        EXPECT_EQ(failed, 0) << c.name;
    }
    // The size is unchanged, so the refused write neither cut the file down nor put a small new
    // one in its place.
    EXPECT_EQ(fs::file_size(dir.path() / "big.ini"), std::uintmax_t(CIni::kMaxFileBytes + 1));
    // The message spells the cap out, so a change of kMaxFileBytes has to be matched in this text.
    EXPECT_EQ(CIni::FileProblem(dir.file("big.ini")), "is larger than 4 MiB");
    // The cap is well above any real profile file.
    std::string large = "[S]\n";
    while (large.size() < 1000000) large += "Key" + std::to_string(large.size()) + "=" + std::string(40, 'v') + "\n";
    // The key looked up sits behind a million bytes of other keys, so a read that stopped early
    // would give the default 0 and not 7.
    dir.write("large.ini", large + "[End]\nLast=7\n");
    EXPECT_EQ(CIni(dir.file("large.ini")).GetProfileIntW(L"End", L"Last", 0), 7);
    EXPECT_TRUE(CIni(dir.file("large.ini")).WriteProfileInt(L"End", L"Last", 8));
}

TEST(IniFiles, DanglingLinkStaysALinkAndGetsItsTarget)
{
    TempDir dir;
    fs::create_directory(dir.path() / "real");
    // A relative target counts from the directory that holds the link, not from the current
    // directory of the process.
    fs::create_symlink("real/target.ini", dir.path() / "rel.ini");             // relative
    fs::create_symlink(dir.path() / "rel.ini", dir.path() / "chain.ini");       // a link to a link
    // Each of these two links names the other, so following them never arrives at a file.
    fs::create_symlink(dir.path() / "loop-b.ini", dir.path() / "loop-a.ini");
    fs::create_symlink(dir.path() / "loop-a.ini", dir.path() / "loop-b.ini");

    // The write has to follow chain.ini to rel.ini to real/target.ini. That last file does not
    // exist yet, though its directory does, so it is created there.
    ASSERT_TRUE(CIni(dir.file("chain.ini")).WriteProfileInt(L"S", L"K", 3));
    EXPECT_TRUE(fs::is_symlink(dir.path() / "chain.ini"));
    EXPECT_TRUE(fs::is_symlink(dir.path() / "rel.ini"));
    EXPECT_EQ(dir.read("real/target.ini"), "[S]\nK=3\n");
    // Entering the chain one link later must reach the same file: L is added below the K that was
    // written through chain.ini.
    ASSERT_TRUE(CIni(dir.file("rel.ini")).WriteProfileInt(L"S", L"L", 4));
    EXPECT_EQ(dir.read("real/target.ini"), "[S]\nK=3\nL=4\n");
    EXPECT_EQ(CIni(dir.file("chain.ini")).GetProfileIntW(L"S", L"L", 0), 4);

    EXPECT_FALSE(CIni(dir.file("loop-a.ini")).WriteProfileInt(L"S", L"K", 1));
    EXPECT_EQ(CIni::LastWriteError(), ELOOP);
    EXPECT_TRUE(fs::is_symlink(dir.path() / "loop-a.ini"));
}

TEST(IniFiles, TwoProcessesWritingOneFileLoseNothing)
{
    TempDir dir;
    const std::wstring path = dir.file("system.ini");
    dir.write("system.ini", "; shared by every program\n[Graph.DLL]\nFont=Arial\n");
    constexpr int kWrites = 300;
    pid_t writers[2];
    // Both children start from the same file and write to different sections, so a save built on
    // an outdated copy would drop keys of the other process.
    for (int w = 0; w < 2; ++w) {
        writers[w] = ::fork();
        ASSERT_GE(writers[w], 0);
        if (writers[w] == 0) {
            // Fresh objects as separate programs make them, and one long-lived one.
            CIni held(path);
            int failures = 0;
            const std::wstring section = w ? L"Two" : L"One";
            for (int i = 0; i < kWrites; ++i) {
                const std::wstring key = L"K" + std::to_wstring(i);
                CIni fresh(path);
                // Even numbers go through the fresh object and odd ones through the held one. By
                // its next write the held object's view may be two or more saves old, and it must
                // still keep what came in between.
                failures += !(i % 2 ? held : fresh).WriteProfileInt(section.c_str(), key.c_str(), i);
            }
            ::_exit(failures);
        }
    }
    for (pid_t pid : writers) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "writes that returned false";
    }
    // The setting is static and outlasts this test. Nothing between here and the call that turns
    // it on again can return early.
    CIni::SetCacheEnabled(false);
    CIni ini(path);
    // The default -1 lies outside the written values 0 to 299, so a lost key cannot pass for a
    // stored one.
    int missing = 0;
    for (const wchar_t* section : {L"One", L"Two"})
        for (int i = 0; i < kWrites; ++i) missing += ini.GetProfileIntW(section, (L"K" + std::to_wstring(i)).c_str(), -1) != i;
    CIni::SetCacheEnabled(true);
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(ini.GetProfileStringW(L"Graph.DLL", L"Font"), L"Arial");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"system.ini"}); // no lock or temporary left behind
}

TEST(IniFiles, NamesThatAreNotUtf8ReachTheSameFile)
{
    TempDir dir;
    // Latin-1 "café" and a stray continuation byte: valid Linux names, not UTF-8.
    const std::string odd = (dir.path() / "caf\xE9 \x80").native();
    ASSERT_EQ(::mkdir(odd.c_str(), 0700), 0);
    // The escape ends by itself before the m, which is not a hexadecimal digit.
    const std::string file = odd + "/syst\xE8me.ini";
    ::setenv("TELLAN_SYSTEM_INI", file.c_str(), 1);
    CIni sys;
    sys.UseSystemFile();
    EXPECT_EQ(ToUtf8(sys.GetPath()), file);
    ASSERT_TRUE(sys.WriteProfileInt(L"Graph.DLL", L"Size", 9));
    ::unsetenv("TELLAN_SYSTEM_INI");
    struct stat st{};
    // stat gets the raw bytes, without the conversions under test. If ToUtf8 and FromUtf8 were
    // wrong in matching ways, the file would be missing here.
    ASSERT_EQ(::stat(file.c_str(), &st), 0) << "written elsewhere";
    EXPECT_EQ(CIni(FromUtf8(file)).GetProfileIntW(L"Graph.DLL", L"Size", 0), 9);
    EXPECT_TRUE(FileExist(FromUtf8(file).c_str()));

    // The program directory from the environment, and the paths built in it.
    ::setenv("TELLAN_PROGRAM_DIR", odd.c_str(), 1);
    CString built;
    CStringPath().BuildFileName(built, L"CalibPFT", L"ini");
    ASSERT_TRUE(CIni(built).WriteProfileInt(L"S", L"K", 1));
    ::unsetenv("TELLAN_PROGRAM_DIR");
    EXPECT_TRUE(fs::exists(fs::path(odd) / "CalibPFT.ini"));
    // FromFile gives the directory part without a trailing slash, and its odd bytes come back
    // unchanged.
    EXPECT_EQ(ToUtf8(CStringPath().FromFile(built.c_str())), odd);
    EXPECT_TRUE(tellan::CopyFile(built, FromUtf8(odd + "/copy\xFF.ini"), true));
    EXPECT_TRUE(fs::exists(fs::path(odd + "/copy\xFF.ini")));

    // Every byte string survives the round trip; valid UTF-8 still reads as its characters.
    std::string all;
    // Zero is left out. In this ascending order no lead byte is followed by a continuation byte,
    // so each byte from 0x80 up is invalid UTF-8 and has to be carried over singly.
    for (int b = 1; b < 256; ++b) all.push_back(char(b));
    EXPECT_EQ(ToUtf8(FromUtf8(all)), all);
    // C3 A9 is one character: 3 * 64 + 0x29 = 0xE9.
    EXPECT_EQ(FromUtf8("caf\xC3\xA9"), L"caf\u00e9");
    EXPECT_EQ(ToUtf8(L"caf\u00e9"), "caf\xC3\xA9");
}

TEST(IniFiles, WithoutHomeThereIsNoSystemFileInASharedPlace)
{
    // A variable that was set to nothing differs from one that was not set, so a flag is kept
    // beside the value.
    struct Saved
    {
        const char* name;
        std::string value;
        bool set;
    };
    std::vector<Saved> saved;
    for (const char* v : {"TELLAN_SYSTEM_INI", "XDG_CONFIG_HOME", "HOME"}) {
        const char* now = std::getenv(v);
        // The value is copied before unsetenv, after which the pointer from getenv may no longer
        // be valid.
        saved.push_back({v, now ? now : "", now != nullptr});
        ::unsetenv(v);
    }
    EXPECT_EQ(CIni::SystemProfilePath(), L"");
    ::setenv("XDG_CONFIG_HOME", "relative/dir", 1); // to be ignored, as the XDG rules say
    EXPECT_EQ(CIni::SystemProfilePath(), L"");
    ::testing::internal::CaptureStderr();
    CIni sys;
    sys.UseSystemFile();
    CIni again;
    again.UseSystemFile();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(sys.GetProfileIntW(L"Graph.DLL", L"Size", 8), 8);
    EXPECT_FALSE(sys.WriteProfileInt(L"Graph.DLL", L"Size", 9));
    // Even with defaults to be written on reading, the lookup must still just return the default,
    // as there is no file to write to.
    sys.ForceWriteDefaults();
    EXPECT_EQ(sys.GetProfileIntW(L"Graph.DLL", L"Size", 8), 8);
    // Said once, whatever the number of users.
    EXPECT_NE(err.find("without the system profile file"), std::string::npos) << err;
    // First and last match being equal means a single message. Two failed searches would be equal
    // as well, which is why the check before it is needed.
    EXPECT_EQ(err.find("system profile file"), err.rfind("system profile file")) << err;

    ::setenv("HOME", "/home/someone", 1);
    // XDG_CONFIG_HOME still holds the relative path at this point, so this also shows that HOME is
    // used in its place.
    EXPECT_EQ(CIni::SystemProfilePath(), L"/home/someone/.config/tellan/system.ini");
    // The checks above are EXPECTs, which do not leave the function, so this restoring loop is
    // reached even when one fails. An ASSERT there would leak the changed environment into later
    // tests.
    for (const Saved& s : saved) {
        if (s.set) ::setenv(s.name, s.value.c_str(), 1);
        else ::unsetenv(s.name);
    }
}

TEST(IniFiles, ASystemFileSettingThatNamesNothingIsSaid)
{
    TempDir dir;
    struct Case { const char* name; std::string expect; };
    fs::create_directory(dir.path() / "adir");
    const Case cases[] = {
        {"absent.ini", "absent.ini does not exist (yet)"},
        {"adir", "adir is a directory"},
    };
    // Both settings are tried in one process, and each must produce its own message: the variable
    // to look at, then the path with the reason.
    for (const Case& c : cases) {
        ::setenv("TELLAN_SYSTEM_INI", (dir.path() / c.name).c_str(), 1);
        ::testing::internal::CaptureStderr();
        CIni sys;
        sys.UseSystemFile();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("TELLAN_SYSTEM_INI"), std::string::npos) << err;
        EXPECT_NE(err.find(c.expect), std::string::npos) << err;
    }
    dir.write("ok.ini", "[Graph.DLL]\n");
    ::setenv("TELLAN_SYSTEM_INI", (dir.path() / "ok.ini").c_str(), 1);
    ::testing::internal::CaptureStderr();
    // A setting that names an existing regular file must print nothing at all.
    CIni().UseSystemFile();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ::unsetenv("TELLAN_SYSTEM_INI");
}
