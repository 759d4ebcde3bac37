// The devsim program itself: its terminal, its link, its signals and its exit codes.
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/devsim_fixture.h"
#include "support/temp_dir.h"
#include "link/frame.h"

using namespace tellan;
namespace fs = std::filesystem;
namespace proto = tellan::link::proto;

namespace {

fs::path devsimProgram()
{
    return fs::read_symlink("/proc/self/exe").parent_path() / "devsim";
}

// The program started with `args`; its standard output is read line by line.
class Program
{
public:
    explicit Program(std::vector<std::string> args)
    {
        int out[2];
        if (::pipe(out) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            const std::string exe = devsimProgram().string();
            std::vector<char*> argv{const_cast<char*>("devsim")};
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(exe.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        m_out = ::fdopen(out[0], "r");
    }
    ~Program()
    {
        if (m_pid > 0 && !m_reaped) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_out) std::fclose(m_out);
    }
    std::string line()
    {
        char buf[256] = {};
        if (!m_out || !std::fgets(buf, sizeof buf, m_out)) return {};
        std::string s(buf);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        return s;
    }
    // Sends `sig` and waits for the exit; the exit code, or -1 when it did not exit normally.
    int stop(int sig = SIGTERM)
    {
        ::kill(m_pid, sig);
        return wait();
    }
    int wait()
    {
        int status = 0;
        if (::waitpid(m_pid, &status, 0) != m_pid) return -1;
        m_reaped = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_pid = -1;
    FILE* m_out = nullptr;
    bool m_reaped = false;
};

int exitCode(const std::string& args)
{
    const int rc = std::system((devsimProgram().string() + " " + args + " >/dev/null 2>&1").c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

} // namespace

TEST(DevsimProgram, PrintsItsTerminalServesAndStopsOnSignal)
{
    ASSERT_TRUE(fs::exists(devsimProgram())) << devsimProgram();
    const test::TempDir dir;
    const fs::path link = dir.path() / "link";
    Program devsim({"--version", "none", "--fault", "late=10", "--link", link.string()});
    const std::string path = devsim.line();
    ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;
    EXPECT_EQ(fs::read_symlink(link), path);

    // Through the link, as the demo connects.
    test::isolatePortMap();
    devsim::ScopedPort com2("COM2", link.string());
    CDevRS232 port;
    CDravo dravo;
    ASSERT_TRUE(port.OpenDevice(2, 3, 8192, 8192));
    unsigned char b[2] = {};
    EXPECT_EQ(dravo.QueryData(&port, 0x801, b, 2), 2);
    EXPECT_EQ(b[0] * 256 + b[1], 250);
    dravo.SetTimeout(200);
    EXPECT_EQ(dravo.QueryData(&port, 2129, b, 2), -1);   // --version none

    EXPECT_EQ(devsim.stop(SIGTERM), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));   // its own link goes with it
    EXPECT_EQ(dravo.QueryData(&port, 0x801, b, 2), -1);   // the device has gone
    EXPECT_FALSE(port.IsDeviceOpen());
}

TEST(DevsimProgram, ExitCodes)
{
    EXPECT_EQ(exitCode("--help"), 0);
    EXPECT_EQ(exitCode("--version"), 0);
    EXPECT_EQ(exitCode("--fault sparkle"), 2);
    EXPECT_EQ(exitCode("--identity maybe"), 2);
    EXPECT_EQ(exitCode("--bogus"), 2);
}

TEST(DevsimProgram, LinkOverAFileIsRefusedAndTheFileKept)
{
    const test::TempDir dir;
    const fs::path file = dir.path() / "file";
    std::ofstream(file) << "precious";
    Program devsim({"--link", file.string()});
    EXPECT_EQ(devsim.wait(), 2);
    std::ifstream in(file);
    std::string kept;
    std::getline(in, kept);
    EXPECT_EQ(kept, "precious");
}
