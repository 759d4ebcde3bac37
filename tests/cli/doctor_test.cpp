// tellan doctor on a node that does not exist, one this user may not open, one held by another
// process, and the simulated device's pseudo-terminal.
#include <sys/stat.h>

#include "cli_fixture.h"
#include "tellan/session.h"

namespace tellan::test {
namespace {

using DoctorTest = CliFixture;

// The expected process number is this test's own, because the fixture runs the simulator inside
// the test process. The version 1.20 is the simulator's 120 hundredths, fetched with code 2129
// (0x851).
TEST_F(DoctorTest, ThePseudoTerminalPassesEveryCheck)
{
    const Outcome r = tellan({"doctor", "--port", port()});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    for (const char* line : {"ok       the node exists", "ok       this user may open it", "ok       no other process holds it",
                             "ok       the line settings can be applied",
                             "ok       the device answers: communication began; connector board version 1.20"})
        EXPECT_TRUE(contains(r.out, line)) << line << "\n" << r.out;
    EXPECT_TRUE(contains(r.out, "a pseudo-terminal served by process " + std::to_string(getpid()))) << r.out;
    EXPECT_TRUE(received("Begin 65535"));
    EXPECT_TRUE(received("Query 2129"));
}

TEST_F(DoctorTest, ANodeThatDoesNotExist)
{
    // Nothing creates this path. The child inherits the variable through environ, and the
    // fixture's destructor puts the old value back.
    setEnv("TELLAN_PORT_COM2", (dir() / "ttyUSB9").string());
    const Outcome r = tellan({"doctor", "--port", "COM2"});
    EXPECT_EQ(r.code, 3);
    EXPECT_TRUE(contains(r.out, "FAILED   the node exists: COM2 (" + (dir() / "ttyUSB9").string() + ") does not exist")) << r.out;
    EXPECT_TRUE(contains(r.out, "fix: connect the device")) << r.out;
    EXPECT_TRUE(contains(r.out, "TELLAN_PORT_COM2")) << r.out;
    EXPECT_TRUE(contains(r.out, "skipped  the device answers: not checked")) << "it says what it could not check\n" << r.out;
    // The fixture's simulator is still running here, so a count of zero shows that doctor did not
    // turn to another port.
    EXPECT_EQ(commandCount(), 0u);
}

// The lock is taken in this process and doctor runs as a child, so the process number it must
// report is getpid(). The session has to stay alive until the child has ended, which its scope
// ensures.
TEST_F(DoctorTest, ANodeHeldByAnotherProcess)
{
    tellan::cli::Session holder;   // this test process locks the port as any tellan would
    tellan::cli::PortSpec target;
    target.path = target.text = port();
    ASSERT_TRUE(holder.open(target));
    // Drops anything the holder's own open() sent, so that the count at the end covers doctor
    // alone.
    clearCommands();

    const Outcome r = tellan({"doctor", "--port", port()});
    EXPECT_EQ(r.code, 3);
    EXPECT_TRUE(contains(r.out, "FAILED   no other process holds it: locked by process " + std::to_string(getpid()))) << r.out;
    EXPECT_TRUE(contains(r.out, "fix: end that program (kill " + std::to_string(getpid()) + ")")) << r.out;
    EXPECT_TRUE(contains(r.out, "FAILED   the line settings can be applied")) << r.out;
    EXPECT_TRUE(contains(r.err, "busy: another program is using it")) << r.err;
    EXPECT_EQ(commandCount(), 0u) << "nothing reached the device";
}

// Permission is the user's: as root, the check runs as "nobody" through setpriv.
TEST_F(DoctorTest, ANodeThisUserMayNotOpen)
{
    // Stays empty for an ordinary user, and Child then starts tellan directly. With entries, they
    // come first in the argument list and setpriv starts tellan.
    std::vector<std::string> prefix;
    const std::string node = slavePath();
    struct stat st{};
    ASSERT_EQ(::stat(node.c_str(), &st), 0);
    // Keeps the permission bits and drops the file type, giving a value that chmod can take back
    // later.
    mode_t restore = st.st_mode & 07777;
    // Mode bits do not stop root from opening a node, so clearing them would prove nothing here.
    // The child must run under another user.
    if (::geteuid() == 0) {
        if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "running as root without setpriv: no unprivileged user to test with";
        prefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        // nobody must reach the program; the node stays root's (mode 0620, group tty).
        if (::access((programDir() / "tellan").c_str(), X_OK) != 0) GTEST_SKIP() << "the build directory is not readable by others";
        ::chmod(node.c_str(), 0600);
    } else {
        // Mode 0 denies even the owner, so no change of user is needed in this branch.
        ASSERT_EQ(::chmod(node.c_str(), 0), 0) << "the pseudo-terminal belongs to this user";
    }
    // Built directly because the fixture's tellan() takes no prefix. finish() must return before
    // the mode is restored, or doctor could find the node open to it.
    Child c({"doctor", "--port", node}, dir(), prefix);
    const Outcome r = c.finish();
    ::chmod(node.c_str(), restore);
    // Comes after the chmod, so that skipping does not leave the node with its changed mode.
    if (::geteuid() == 0 && contains(r.err, "setpriv:")) GTEST_SKIP() << "setpriv cannot change the user here: " << r.err;
    EXPECT_EQ(r.code, 3) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "FAILED   this user may open it: permission denied")) << r.out;
    EXPECT_TRUE(contains(r.out, "fix:")) << r.out;
    EXPECT_TRUE(contains(r.out, "skipped  the device answers")) << r.out;
    EXPECT_EQ(commandCount(), 0u);
}

} // namespace
} // namespace tellan::test
