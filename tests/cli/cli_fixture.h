// tellan run as a process (the program built beside this test) against the simulated device
// on a pseudo-terminal, reached through a symbolic link that can be pointed at another device.
// All use of the simulator is kept in this file.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "devsim/simulator.h"
#include "link/frame.h"
#include "support/temp_dir.h"

extern char** environ;

namespace tellan::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline const fs::path kSourceDir = TELLAN_SOURCE_DIR;

inline fs::path programDir()
{
    return fs::read_symlink("/proc/self/exe").parent_path();
}

struct Outcome
{
    int code = -1;        // exit code; 128 + n when killed by signal n
    std::string out, err;
};

// A tellan process with its standard output and error in files.
class Child
{
public:
    Child(const std::vector<std::string>& args, const fs::path& dir, std::vector<std::string> prefix = {})
        : m_out(dir / ("out" + std::to_string(++s_count))), m_err(dir / ("err" + std::to_string(s_count)))
    {
        std::vector<std::string> argv = std::move(prefix);
        argv.push_back((programDir() / "tellan").string());
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargs;
        for (auto& a : argv) cargs.push_back(a.data());
        cargs.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&fa, 2, m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int rc = posix_spawnp(&m_pid, cargs[0], &fa, nullptr, cargs.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0) m_pid = -1;
        m_pidfd = m_pid > 0 ? int(::syscall(SYS_pidfd_open, m_pid, 0)) : -1;
    }
    ~Child()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_pidfd >= 0) ::close(m_pidfd);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    int pid() const { return m_pid; }
    void signal(int sig) const { ::kill(m_pid, sig); }
    // Waits for the exit (killing the process after the bound, which fails the test).
    Outcome finish(std::chrono::milliseconds bound = 60s)
    {
        Outcome r;
        if (m_pid <= 0) return r;
        pollfd p{m_pidfd, POLLIN, 0};
        if (m_pidfd < 0 || ::poll(&p, 1, int(bound.count())) != 1) {
            ADD_FAILURE() << "tellan did not end within " << bound.count() << " ms";
            ::kill(m_pid, SIGKILL);
        }
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.out = slurp(m_out);
        r.err = slurp(m_err);
        return r;
    }

private:
    static std::string slurp(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    static inline int s_count = 0;
    pid_t m_pid = -1;
    int m_pidfd = -1;
    fs::path m_out, m_err;
};

// Waits for a condition that another process or thread brings about; false after the bound.
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds bound = 20s)
{
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

struct Write
{
    std::uint16_t code = 0, value = 0;
    bool operator==(const Write&) const = default;
};

class CliFixture : public ::testing::Test
{
protected:
    CliFixture()
    {
        for (const char* name : {"Default.bld", "Device.bld", "Signals.ini", "Report.ini"})
            fs::copy_file(kSourceDir / "resources" / name, m_dir.path() / name);
        setEnv("TELLAN_PROGRAM_DIR", m_dir.path().string());
        // The port map and the device manager's settings are the test's alone.
        setEnv("TELLAN_PORTMAP", (m_dir.path() / "Ports.ini").string());
        for (const char* v : {"TELLAN_PORT_COM1", "TELLAN_PORT_COM2", "TELLAN_PORT_COM3", "TELLAN_PORT_COM4", "TELLAN_PORT_USB"})
            unsetEnv(v);
        // The source tree's language files; the language is the locale's, else English.
        setEnv("TELLAN_LANG_DIR", (kSourceDir / "resources" / "lang").string());
        unsetEnv("TELLAN_LANG");
    }
    ~CliFixture() override
    {
        for (auto& [name, old] : m_env) {
            if (old) ::setenv(name.c_str(), old->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }

    void SetUp() override { ASSERT_TRUE(startDevice()); }

    // Starts a (new) simulated device and points the link at it.
    bool startDevice(std::optional<std::uint32_t> serial = std::nullopt)
    {
        devsim::Options o;
        if (serial) {
            link::putU32(&o.machineRecord[16], *serial);
            devsim::setCheckByte(o.machineRecord);
        }
        return startDevice(std::move(o));
    }
    bool startDevice(devsim::Options o)
    {
        m_sim = std::make_unique<devsim::Simulator>(std::move(o));
        if (!m_sim->start()) return false;
        const fs::path tmp = m_dir.path() / "port.new";
        fs::remove(tmp);
        fs::create_symlink(m_sim->slavePath(), tmp);
        fs::rename(tmp, port());   // one step: tellan sees the old device or the new one
        return true;
    }
    // The device goes away as an unplugged one does: its node with it.  The link is pointed at
    // nothing, because tests running beside this one may be given the freed terminal's number.
    void hangUp()
    {
        m_sim->hangUp();
        const fs::path tmp = m_dir.path() / "port.new";
        fs::remove(tmp);
        fs::create_symlink(m_dir.path() / "unplugged", tmp);
        fs::rename(tmp, port());
    }

    std::string port() const { return (m_dir.path() / "port").string(); }
    std::string slavePath() const { return m_sim->slavePath(); }
    fs::path dir() const { return m_dir.path(); }
    std::string read(const std::string& name) const { return m_dir.read(name); }
    void write(const std::string& name, const std::string& text) const { m_dir.write(name, text); }

    Outcome tellan(const std::vector<std::string>& args) { return Child(args, m_dir.path()).finish(); }

    // The device's side.
    std::vector<Write> writes() const
    {
        std::vector<Write> w;
        for (const auto& p : m_sim->paramWrites()) w.push_back({p.code, p.value});
        return w;
    }
    std::size_t commandCount() const { return m_sim->commands().size(); }
    // Requests received, as "Kind code" ("StartTest 0", "SendData 8195").
    std::vector<std::string> requests() const
    {
        std::vector<std::string> out;
        for (const auto& c : m_sim->commands()) out.push_back(std::string(c.kindName()) + " " + std::to_string(c.code));
        return out;
    }
    bool received(const std::string& request) const
    {
        const auto r = requests();
        return std::find(r.begin(), r.end(), request) != r.end();
    }
    std::uint16_t param(std::uint16_t code) const { return m_sim->param(code); }
    void setParam(std::uint16_t code, std::uint16_t v) { m_sim->setParam(code, v); }
    void corruptNextWrite(std::uint16_t code)
    {
        devsim::Faults f = m_sim->faults();
        f.badWriteCode = code;
        m_sim->setFaults(f);
    }
    void silence()
    {
        devsim::Faults f = m_sim->faults();
        f.noAnswer = true;
        m_sim->setFaults(f);
    }
    // The device's records, in device order (big-endian), as they travel.
    std::array<std::uint8_t, 200> systemRecord() const { return m_sim->systemRecord(); }
    std::array<std::uint8_t, 32> machineRecord() const { return m_sim->machineRecord(); }
    void setRecords(const std::array<std::uint8_t, 200>& system, const std::array<std::uint8_t, 32>& machine)
    {
        m_sim->setSystemRecord(system);
        m_sim->setMachineRecord(machine);
    }
    // Hundredths; nothing: the version query goes unanswered.
    void setConnectorVersion(std::optional<std::uint16_t> v) { m_sim->setConnectorVersion(v); }
    // The last date and time message the device received, "" before one.
    std::string lastDateTime() const { return m_sim->lastDateTime(); }
    std::uint64_t samplesSent() const { return m_sim->stats().samplesSent; }
    bool streaming() const { return m_sim->streaming(); }
    std::vector<std::uint8_t> enabledSignals() const { return m_sim->enabledSignals(); }
    void clearCommands() { m_sim->clearCommands(); }

    void setEnv(const std::string& name, const std::string& value)
    {
        remember(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void unsetEnv(const std::string& name)
    {
        remember(name);
        ::unsetenv(name.c_str());
    }

private:
    void remember(const std::string& name)
    {
        for (auto& e : m_env)
            if (e.first == name) return;
        const char* v = std::getenv(name.c_str());
        m_env.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }

    TempDir m_dir;
    std::unique_ptr<devsim::Simulator> m_sim;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_env;
};

// The devsim program, started with `args` and serving until it is destroyed (SIGTERM); its
// standard error is kept in a file.
class DevsimProcess
{
public:
    DevsimProcess(const std::vector<std::string>& args, const fs::path& dir) : m_err(dir / ("devsim-err" + std::to_string(++s_count)))
    {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        std::vector<std::string> argv{(programDir() / "devsim").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargs;
        for (auto& a : argv) cargs.push_back(a.data());
        cargs.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addopen(&fa, 2, m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawn(&m_pid, cargs[0], &fa, nullptr, cargs.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(out[1]);
        m_out = out[0];
    }
    ~DevsimProcess()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0) ::close(m_out);
    }
    DevsimProcess(const DevsimProcess&) = delete;
    DevsimProcess& operator=(const DevsimProcess&) = delete;

    // Its first line of standard output: the terminal to connect to; empty when it ended first.
    std::string terminal(std::chrono::milliseconds bound = 20s)
    {
        std::string line;
        pollfd p{m_out, POLLIN, 0};
        for (char c; ::poll(&p, 1, int(bound.count())) == 1 && ::read(m_out, &c, 1) == 1;) {
            if (c == '\n') return line;
            line += c;
        }
        return {};
    }
    // Stops it (SIGTERM) and waits: its exit code and standard error.
    Outcome finish()
    {
        Outcome r;
        if (m_pid <= 0) return r;
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::ifstream in(m_err, std::ios::binary);
        r.err.assign(std::istreambuf_iterator<char>(in), {});
        return r;
    }

private:
    static inline int s_count = 0;
    pid_t m_pid = -1;
    int m_out = -1;
    fs::path m_err;
};

inline bool contains(const std::string& hay, const std::string& needle)
{
    return hay.find(needle) != std::string::npos;
}

inline std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return out;
}

} // namespace tellan::test
