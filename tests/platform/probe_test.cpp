// tellan-probe's messages about its files name the file and say what is wrong with it.  The
// program and the simulated device are run as the user runs them, from the build's bin.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

using tellan::test::TempDir;
namespace fs = std::filesystem;

namespace {

fs::path binDir()
{
    return fs::read_symlink("/proc/self/exe").parent_path();
}

// Starts `program` with `env` added; its stdout and stderr come back through `out`.  A watchdog
// timer (kept across exec) bounds the child's life.
pid_t spawn(const fs::path& program, const std::vector<std::string>& args, const std::vector<std::string>& env, int& out)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::dup2(fds[1], 2);
        for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::alarm(60);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    out = fds[0];
    return pid;
}

// Everything until the other end closes.
std::string readAll(int fd)
{
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        text.append(buf, size_t(n));
    }
    ::close(fd);
    return text;
}

std::string runProbe(const std::vector<std::string>& env)
{
    int out = -1;
    const pid_t pid = spawn(binDir() / "tellan-probe", {"--seconds", "0"}, env, out);
    if (pid < 0) return "spawn failed";
    std::string text = readAll(out);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) text += "\n(killed by signal " + std::to_string(WTERMSIG(status)) + ")";
    return text;
}

class Probe : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!fs::exists(binDir() / "tellan-probe") || !fs::exists(binDir() / "devsim"))
            GTEST_SKIP() << "tellan-probe and devsim are not built beside this test";
        fs::create_directories(dir.path() / "prog");
        fs::create_directories(dir.path() / "lang");
        fs::copy_file(binDir() / "lang" / "en.ini", dir.path() / "lang" / "en.ini");
    }
    std::vector<std::string> env(const std::string& port) const
    {
        return {"TELLAN_PROGRAM_DIR=" + (dir.path() / "prog").string(), "TELLAN_LANG_DIR=" + (dir.path() / "lang").string(),
                "TELLAN_PORT_COM1=" + port, "TELLAN_PORTMAP=/nonexistent/Ports.ini", "TELLAN_LANG="};
    }
    TempDir dir;
};

} // namespace

TEST_F(Probe, LanguageMessageNamesTheMissingFile)
{
    struct Case { const char* lang; std::string expect; };
    dir.write("lang/em.ini", "");
    dir.write("lang/nm.ini", "[Other]\nx=1\n");
    const Case cases[] = {
        {"xx", "xx.ini does not exist"},
        {"em", "em.ini is empty"},
        {"nm", "nm.ini has no numbered entries in [Messages]"},
    };
    for (const Case& c : cases) {
        auto e = env("/nonexistent/tty");
        e.back() = std::string("TELLAN_LANG=") + c.lang;
        const std::string out = runProbe(e);
        EXPECT_NE(out.find((dir.path() / "lang").string() + "/" + c.expect), std::string::npos) << out;
    }
}

TEST_F(Probe, SignalMessageSaysWhetherTheFileIsMissingOrEmpty)
{
    int simOut = -1;
    const pid_t sim = spawn(binDir() / "devsim", {}, {}, simOut);
    ASSERT_GT(sim, 0);
    // The first line is the terminal to connect to.
    std::string tty;
    pollfd p{simOut, POLLIN, 0};
    for (char c; tty.find('\n') == std::string::npos && ::poll(&p, 1, 20000) == 1 && ::read(simOut, &c, 1) == 1;) tty += c;
    // Whatever the simulator logs later is drained, so that it never blocks on a full pipe.
    std::thread drain([simOut] { readAll(simOut); });
    struct Stop
    {
        pid_t pid;
        std::thread& drain;
        ~Stop()
        {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
            drain.join();
        }
    } stop{sim, drain};
    ASSERT_FALSE(tty.empty());
    tty.pop_back();

    const std::string calib = (dir.path() / "prog" / "CalibPFT.ini").string();
    std::string out = runProbe(env(tty));
    EXPECT_NE(out.find("no signal is enabled: " + calib + " does not exist"), std::string::npos) << out;
    dir.write("prog/CalibPFT.ini", "");
    out = runProbe(env(tty));
    EXPECT_NE(out.find("no signal is enabled: " + calib + " is empty"), std::string::npos) << out;
}
