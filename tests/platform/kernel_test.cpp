// Kernel services, program-directory paths and the assertion facility.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <regex>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/diag.h"
#include "platform/ini.h"
#include "platform/kernel.h"
#include "platform/stringpath.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

using tellan::test::ScopedEnv;
using tellan::test::TempDir;
namespace fs = std::filesystem;

// The lambda spins until release is set, so the first half sees a running thread for certain and
// the second half sees one that is free to end.
TEST(Kernel, ThreadWaitTimesOutThenJoins)
{
    // Declared before the thread, which captures it by reference: locals are destroyed in reverse
    // order, so the flag outlives the loop that reads it.
    std::atomic<bool> release{false};
    tellan::Thread thread([&] {
        while (!release) tellan::Sleep(1);
    });
    EXPECT_FALSE(thread.Wait(20)); // still blocked
    EXPECT_FALSE(thread.Finished());
    release = true;
    // The large bound only matters on a loaded machine; the lambda leaves its loop at the next
    // poll of release.
    EXPECT_TRUE(thread.Wait(10000));
    EXPECT_TRUE(thread.Finished());
    EXPECT_TRUE(thread.Wait(0)); // already ended and joined
}

// The inner braces are the point of this test: the destructor runs at their end, while done lives
// on to be read afterwards.
TEST(Kernel, DestroyingAThreadJoinsIt)
{
    std::atomic<bool> done{false};
    {
        tellan::Thread thread([&] {
            // The pause lets the scope end before done is set. Without it the thread could finish
            // early, and a destructor that does not join would pass unnoticed.
            tellan::Sleep(20);
            done = true;
        });
    }
    EXPECT_TRUE(done);
}

TEST(Kernel, CopyFileCopiesOnlyARegularFileAndWritesThroughALink)
{
    TempDir dir;
    dir.write("Default.bld", "[S]\nK=2\n");
    // A source that is no regular file is refused at once: a FIFO without a writer would hang a read.
    ASSERT_EQ(::mkfifo((dir.path() / "fifo.bld").c_str(), 0600), 0);
    fs::create_directory(dir.path() / "dir.bld");
    for (const char* source : {"fifo.bld", "dir.bld"}) {
        // Refusal must also leave nothing behind: the destination does not exist yet, so a copy
        // that created it before looking at the source would fail the next check.
        EXPECT_FALSE(tellan::CopyFile(dir.file(source), dir.file("CalibPFT.ini"))) << source;
        EXPECT_FALSE(fs::exists(dir.path() / "CalibPFT.ini")) << source;
    }
    // A link in the copy's place stays a link; the file it leads to gets the content, also when
    // it does not exist yet.
    fs::create_directory(dir.path() / "store");
    // A relative link target is resolved from the directory that holds the link, so this one leads
    // to store/CalibPFT.ini inside the temporary directory.
    fs::create_symlink("store/CalibPFT.ini", dir.path() / "CalibPFT.ini");
    // Round 0 writes through a dangling link and so creates the file in store; round 1 finds that
    // file in place and overwrites it.
    for (int round = 0; round < 2; ++round) {
        EXPECT_TRUE(tellan::CopyFile(dir.file("Default.bld"), dir.file("CalibPFT.ini"))) << round;
        EXPECT_TRUE(fs::is_symlink(dir.path() / "CalibPFT.ini")) << round;
        EXPECT_EQ(dir.read("store/CalibPFT.ini"), "[S]\nK=2\n") << round;
    }
    // A link to itself cannot be resolved to any file. The copy has to report failure and leave
    // the link alone, not put a regular file in its place.
    fs::create_symlink("loop.ini", dir.path() / "loop.ini");
    EXPECT_FALSE(tellan::CopyFile(dir.file("Default.bld"), dir.file("loop.ini")));
    EXPECT_TRUE(fs::is_symlink(dir.path() / "loop.ini"));
    // A destination that is no regular file (a FIFO here; /dev/null for root) is never replaced,
    // also when a link leads to it.
    fs::create_symlink("fifo.bld", dir.path() / "Device.ini");
    // The FIFO is named directly first, then through Device.ini. Both rounds check fifo.bld
    // itself, since that is what a careless replace would destroy.
    for (const char* destination : {"fifo.bld", "Device.ini"}) {
        EXPECT_FALSE(tellan::CopyFile(dir.file("Default.bld"), dir.file(destination))) << destination;
        EXPECT_TRUE(fs::is_fifo(dir.path() / "fifo.bld")) << destination;
    }
}

// The mode that is kept is that of the source: Default.bld gets 0640 and the replaced destination
// must end up with the same bits.
TEST(Kernel, CopyFileReplacesAndKeepsMode)
{
    TempDir dir;
    dir.write("Default.bld", "[S]\nK=1\n");
    ::chmod((dir.path() / "Default.bld").c_str(), 0640);
    // Longer than the new content on purpose: a copy that overwrote without truncating would leave
    // a tail of the old text.
    dir.write("CalibPFT.ini", "old content that is longer\n");
    EXPECT_TRUE(tellan::CopyFile(dir.file("Default.bld"), dir.file("CalibPFT.ini")));
    EXPECT_EQ(dir.read("CalibPFT.ini"), "[S]\nK=1\n");
    struct stat st{};
    ASSERT_EQ(::stat((dir.path() / "CalibPFT.ini").c_str(), &st), 0);
    // The mask drops the file type bits of st_mode, leaving the permissions to compare.
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    dir.write("CalibPFT.ini", "kept\n");
    // With true as third argument an existing destination makes the copy fail, and its content has
    // to survive.
    EXPECT_FALSE(tellan::CopyFile(dir.file("Default.bld"), dir.file("CalibPFT.ini"), true));
    EXPECT_EQ(dir.read("CalibPFT.ini"), "kept\n");
    // A failure to open the source must come before the destination is touched, so the old content
    // is still there.
    EXPECT_FALSE(tellan::CopyFile(dir.file("absent.bld"), dir.file("CalibPFT.ini")));
    EXPECT_EQ(dir.read("CalibPFT.ini"), "kept\n");
    EXPECT_FALSE(tellan::CopyFile(dir.file("Default.bld"), dir.file("no/such/dir/x.ini")));

    // Directory order is unspecified, hence the sort. Comparing the whole listing catches any
    // stray name, whatever a failed or finished copy might have called its temporary.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"CalibPFT.ini", "Default.bld"})); // no temporaries
}

TEST(Kernel, ModuleFileNameIsThisProgram)
{
    const fs::path self(tellan::ModuleFileName());
    EXPECT_TRUE(self.is_absolute());
    // The expected name is that of this test executable, so renaming the build target means
    // changing it here too.
    EXPECT_EQ(self.filename(), "test_platform");
    EXPECT_TRUE(FileExist(self.wstring().c_str()));
}

TEST(StringPath, ProgramDirFromEnvironmentAndFileNames)
{
    // This test sets and unsets TELLAN_PROGRAM_DIR directly and ends with it unset, whatever value
    // the process started with.
    TempDir dir;
    ::setenv("TELLAN_PROGRAM_DIR", dir.path().c_str(), 1);
    CStringPath path;
    EXPECT_EQ(path.GetDir(), dir.path().wstring());
    CString name;
    EXPECT_EQ(path.BuildFileName(name, L"CalibPFT.ini"), (dir.path() / "CalibPFT.ini").wstring());
    // The form with a third argument puts a dot between name and extension: Report and ini give
    // Report.ini.
    EXPECT_EQ(path.BuildFileName(name, L"Report", L"ini"), (dir.path() / "Report.ini").wstring());
    EXPECT_EQ(name, (dir.path() / "Report.ini").wstring()); // filled in place
    // Every change of the variable is followed, back and forth between it and the default.
    TempDir other;
    ::setenv("TELLAN_PROGRAM_DIR", other.path().c_str(), 1);
    EXPECT_EQ(CStringPath::ProgramDir(), other.path().wstring());
    ::unsetenv("TELLAN_PROGRAM_DIR");
    // With the variable unset, the default is the directory that holds the running executable.
    const std::wstring exeDir = fs::path(tellan::ModuleFileName()).parent_path().wstring();
    EXPECT_EQ(CStringPath().GetDir(), exeDir);
    ::setenv("TELLAN_PROGRAM_DIR", other.path().c_str(), 1);
    // The reference-returning form has to follow the variable as well; a value remembered from the
    // previous call would still be exeDir here.
    EXPECT_EQ(CStringPath::ProgramDirRef(), other.path().wstring());
    ::unsetenv("TELLAN_PROGRAM_DIR");
    EXPECT_EQ(CStringPath::ProgramDirRef(), exeDir);
}

// An installed program (shipped files in <prefix>/share/tellan) keeps its profile files in the
// user's data directory, seeded from share/tellan; a build tree keeps them beside the program.
TEST(StringPath, ProgramDirOfInstalledBuildAndReadOnlyTrees)
{
    TempDir root;
    const fs::path installed = root.path() / "usr", build = root.path() / "build", home = root.path() / "home",
                   data = root.path() / "data";
    fs::create_directories(installed / "bin");
    // This directory is what tells the two trees apart: both have bin, but the build tree gets no
    // share/tellan.
    fs::create_directories(installed / "share/tellan/lang");
    fs::create_directories(build / "bin");
    // One row gives the environment and the expected placement; an empty seedFrom means that
    // nothing is to be copied in.
    struct Case
    {
        const char* what;
        fs::path exeDir;
        const char* xdg;  // XDG_DATA_HOME, or nullptr for unset
        const char* home; // HOME, or nullptr for unset
        fs::path dir, seedFrom;
    };
    // The first row sets both variables, so it also shows that XDG_DATA_HOME goes before HOME. The
    // C strings point into data and home, which live until the end of the test.
    const Case cases[] = {
        {"installed, XDG_DATA_HOME", installed / "bin", data.c_str(), home.c_str(), data / "tellan", installed / "share/tellan"},
        {"installed, HOME", installed / "bin", nullptr, home.c_str(), home / ".local/share/tellan", installed / "share/tellan"},
        {"installed, no user directory", installed / "bin", nullptr, nullptr, installed / "share/tellan", {}},
        {"build tree", build / "bin", data.c_str(), home.c_str(), build / "bin", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedEnv xdg = c.xdg ? ScopedEnv("XDG_DATA_HOME", c.xdg) : ScopedEnv("XDG_DATA_HOME", std::nullopt);
        ScopedEnv hom = c.home ? ScopedEnv("HOME", c.home) : ScopedEnv("HOME", std::nullopt);
        const tellan::ProgramPlacement p = tellan::placeProgramDir(c.exeDir.wstring());
        // Compared as paths, because the placement holds its directories as wide strings.
        EXPECT_EQ(fs::path(p.dir), c.dir);
        EXPECT_EQ(fs::path(p.seedFrom), c.seedFrom);
    }
    // A copy that cannot write beside itself is seeded from its own directory (root writes
    // everywhere, so only others can see it).
    if (::geteuid() != 0) {
        ScopedEnv xdg("XDG_DATA_HOME", data.string());
        fs::permissions(build / "bin", fs::perms::owner_write, fs::perm_options::remove);
        const tellan::ProgramPlacement p = tellan::placeProgramDir((build / "bin").wstring());
        // Write permission comes back before the checks, so a failing one does not leave a
        // read-only directory behind.
        fs::permissions(build / "bin", fs::perms::owner_write, fs::perm_options::add);
        EXPECT_EQ(fs::path(p.dir), data / "tellan");
        EXPECT_EQ(fs::path(p.seedFrom), build / "bin");
    }
}

TEST(StringPath, FromFileAndSetCurrentDir)
{
    TempDir dir;
    // The working directory belongs to the whole process, so it is saved here and put back at the
    // end for the tests that follow.
    const fs::path before = fs::current_path();
    CStringPath path;
    // No file called Test exists here: the directory is taken from the path alone.
    EXPECT_EQ(path.FromFile((dir.path() / "Test").wstring().c_str()), dir.path().wstring());
    EXPECT_EQ(path.SetCurrentDir(), dir.path().wstring());
    // The system reports the working directory with links resolved, while the temporary path may
    // contain some; canonical brings both to the same form.
    EXPECT_EQ(fs::canonical(fs::current_path()), fs::canonical(dir.path()));
    dir.write("Device.bld", "x");
    CString name;
    EXPECT_TRUE(FileExist(path.BuildFileName(name, L"Device", L"bld").c_str()));
    EXPECT_FALSE(FileExist(path.BuildFileName(name, L"Device", L"ini").c_str()));
    EXPECT_FALSE(FileExist(dir.path().wstring().c_str())); // a directory is not a file
    EXPECT_FALSE(FileExist(L""));
    // EXPECT failures do not return from the test, so this line is reached even after one.
    fs::current_path(before);
}

TEST(Diagnostics, OneLineWithSubjectUnitLineAndBuildDate)
{
    // The count grows over the life of the process, so only the difference is compared.
    const int before = diagReportCount();
    testing::internal::CaptureStderr();
    criticalAssert("m_pX", "g_curve", 812);
    criticalMemoryError("G_Graph", "g_Graph", 77);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(diagReportCount(), before + 2);
    // The raw string spans lines, and its line breaks must match those of the output. The day may
    // be padded with a space, as __DATE__ does for days 1 to 9, and regex_match covers the whole
    // output, so an extra line fails too.
    const std::regex line(R"(assertion failed: m_pX \(unit g_curve, line 812, build [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4}\)
out of memory: G_Graph \(unit g_Graph, line 77, build [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4}\)
)");
    EXPECT_TRUE(std::regex_match(err, line)) << err;
    testing::internal::CaptureStderr();
    criticalAssert(nullptr, nullptr, 0); // never a crash
    EXPECT_NE(testing::internal::GetCapturedStderr().find("?"), std::string::npos);
}

TEST(Kernel, SaveClearsTheTemporaryOfAKilledCopy)
{
    TempDir dir;
    dir.write("Default.bld", "[S]\nK=1\n");
    ASSERT_TRUE(tellan::CopyFile(dir.file("Default.bld"), dir.file("CalibPFT.ini")));
    // Planted after the copy, so that its disappearance can be credited to the save below.
    dir.write(".CalibPFT.ini.999999.copy0.tmp", "[S]\n"); // what a copy killed midway leaves
    ASSERT_TRUE(CIni(dir.file("CalibPFT.ini")).WriteProfileInt(L"S", L"K", 2));
    EXPECT_FALSE(fs::exists(dir.path() / ".CalibPFT.ini.999999.copy0.tmp"));
    EXPECT_EQ(dir.read("CalibPFT.ini"), "[S]\nK=2\n");
}

TEST(StringPath, SeedingCopiesOnlyWhatTheUserLacks)
{
    TempDir shipped, user;
    shipped.write("Default.bld", "[S]\nK=1\n");
    shipped.write("Signals.ini", "[0x001E]\nName=Flow\n");
    // The literal is split because a hex escape takes as many hex digits as follow: written as
    // one, the E would become part of the number.
    shipped.write("test_platform", "\x7f" "ELF"); // the program itself is not a profile file
    fs::create_directory(shipped.path() / "lang");
    shipped.write("lang/en.ini", "[Messages]\n15025=x\n");
    user.write("Signals.ini", "[0x001E]\nName=My flow\n");

    // Two targets are seeded: one directory that does not exist yet, then one that already holds a
    // Signals.ini of the user's own.
    EXPECT_TRUE(CStringPath::SeedDirectory(shipped.path().wstring(), (user.path() / "tellan").wstring()));
    EXPECT_TRUE(CStringPath::SeedDirectory(shipped.path().wstring(), user.path().wstring()));
    EXPECT_EQ(user.read("Default.bld"), "[S]\nK=1\n");
    EXPECT_EQ(user.read("Signals.ini"), "[0x001E]\nName=My flow\n"); // the user's copy wins
    EXPECT_EQ(user.read("lang/en.ini"), "[Messages]\n15025=x\n");
    EXPECT_FALSE(fs::exists(user.path() / "test_platform"));
    EXPECT_EQ(user.read("tellan/Default.bld"), "[S]\nK=1\n"); // made when missing
}
