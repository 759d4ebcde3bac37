// The parsed copy served to a new object is the file as it is now, however the file was changed:
// through another name, by replacing a directory above it, behind a symbolic link, or by another
// process while this one has forked.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/ini.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

using tellan::test::TempDir;
namespace fs = std::filesystem;

namespace {

int read(const fs::path& file)
{
    return CIni(file.wstring()).GetProfileIntW(L"S", L"K", -1);
}

// Written in place, as an editor without atomic saves does.
void put(const fs::path& file, int value)
{
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "[S]\nK=" << value << "\n";
}

void setOld(const fs::path& file, struct timespec& when)
{
    when = {::time(nullptr) - 3600, 0};
    const struct timespec times[2] = {when, when};
    ::utimensat(AT_FDCWD, file.c_str(), times, 0);
}

} // namespace

TEST(IniCache, ChangesThatLeaveThePathAloneAreSeen)
{
    TempDir dir;
    fs::create_directories(dir.path() / "prog");
    fs::create_directories(dir.path() / "elsewhere");
    const fs::path file = dir.path() / "prog" / "CalibPFT.ini";
    put(file, 1);
    struct timespec saved{};
    setOld(file, saved); // saved long ago: its stamp is trusted
    ASSERT_EQ(read(file), 1);

    // Written in place through a hard link in another directory.
    fs::create_hard_link(file, dir.path() / "elsewhere" / "alias.ini");
    put(dir.path() / "elsewhere" / "alias.ini", 2);
    EXPECT_EQ(read(file), 2);

    // Touched only: the copy stays right.
    setOld(file, saved);
    EXPECT_EQ(read(file), 2);
    put(file, 3);
    EXPECT_EQ(read(file), 3);

    // The directory above replaced by another one that holds a file of the same name.
    fs::create_directories(dir.path() / "next");
    put(dir.path() / "next" / "CalibPFT.ini", 4);
    fs::rename(dir.path() / "prog", dir.path() / "old");
    fs::rename(dir.path() / "next", dir.path() / "prog");
    EXPECT_EQ(read(file), 4);
    put(file, 5); // and the new directory is watched in turn
    EXPECT_EQ(read(file), 5);

    // Behind a symbolic link to a directory, the link pointed elsewhere.
    fs::create_directories(dir.path() / "a");
    fs::create_directories(dir.path() / "b");
    put(dir.path() / "a" / "x.ini", 6);
    put(dir.path() / "b" / "x.ini", 7);
    fs::create_directory_symlink(dir.path() / "a", dir.path() / "link");
    EXPECT_EQ(read(dir.path() / "link" / "x.ini"), 6);
    put(dir.path() / "a" / "x.ini", 8);
    EXPECT_EQ(read(dir.path() / "link" / "x.ini"), 8);
    fs::remove(dir.path() / "link");
    fs::create_directory_symlink(dir.path() / "b", dir.path() / "link");
    EXPECT_EQ(read(dir.path() / "link" / "x.ini"), 7);
}

TEST(IniCache, AForkedChildDoesNotTakeTheParentsNotices)
{
    TempDir dir;
    const fs::path file = dir.path() / "shared.ini";
    put(file, 1);
    ASSERT_EQ(read(file), 1);
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char c;
        (void)!::read(go[0], &c, 1);
        // Reads after the parent's change: the child sees it, and leaves the parent's notice.
        ::_exit(read(file) == 2 && read(file) == 2 ? 0 : 1);
    }
    put(file, 2);
    ASSERT_EQ(::write(go[1], "x", 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(read(file), 2);
    ::close(go[0]);
    ::close(go[1]);
}
