// Test --set-service-password: reading the new password and storing its hash.
#include <sodium.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <termios.h>
#include <unistd.h>

#include "platform/ini.h"
#include "tsi/password.h"
#include "utf8.h"

namespace tellan::tsi {

namespace {

constexpr std::size_t kMaxPasswordBytes = 1024;

// The terminal's settings while echo is off, for a signal that ends the program meanwhile.
volatile sig_atomic_t g_echoFd = -1;
struct termios g_savedTermios;
constexpr int kRestoreSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void restoreEchoAndRaise(int sig)
{
    if (g_echoFd >= 0) ::tcsetattr(g_echoFd, TCSAFLUSH, &g_savedTermios);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

// Echo off for its lifetime, and back on when a signal ends the program first.
class NoEcho
{
public:
    explicit NoEcho(int fd) : m_fd(fd)
    {
        if (::tcgetattr(fd, &g_savedTermios) != 0) return;
        struct termios t = g_savedTermios;
        t.c_lflag &= ~tcflag_t(ECHO | ECHOE | ECHOK | ECHONL);
        struct sigaction sa{};
        sa.sa_handler = restoreEchoAndRaise;
        sigemptyset(&sa.sa_mask);
        for (std::size_t i = 0; i < std::size(kRestoreSignals); ++i) ::sigaction(kRestoreSignals[i], &sa, &m_old[i]);
        g_echoFd = fd;
        m_on = ::tcsetattr(fd, TCSAFLUSH, &t) == 0;
    }
    ~NoEcho()
    {
        if (g_echoFd < 0) return;
        ::tcsetattr(m_fd, TCSAFLUSH, &g_savedTermios);
        g_echoFd = -1;
        for (std::size_t i = 0; i < std::size(kRestoreSignals); ++i) ::sigaction(kRestoreSignals[i], &m_old[i], nullptr);
    }
    NoEcho(const NoEcho&) = delete;
    NoEcho& operator=(const NoEcho&) = delete;
    bool on() const { return m_on; }

private:
    int m_fd;
    bool m_on = false;
    struct sigaction m_old[std::size(kRestoreSignals)]{};
};

// A secret that is wiped when it goes.
struct Secret
{
    std::string bytes;
    Secret() { bytes.reserve(kMaxPasswordBytes + 1); } // no reallocation leaves copies behind
    ~Secret() { sodium_memzero(bytes.data(), bytes.size()); }
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
};

enum class ReadResult
{
    Line,
    TooLong,
    Failed,
};

// One line without its end (LF, or CR LF); the end of the input ends it too.
ReadResult readLine(int fd, Secret& out)
{
    bool tooLong = false;
    for (;;) {
        char c;
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return ReadResult::Failed;
        if (n == 0 || c == '\n') break;
        if (out.bytes.size() < kMaxPasswordBytes) out.bytes.push_back(c);
        else tooLong = true;
    }
    if (!out.bytes.empty() && out.bytes.back() == '\r') out.bytes.pop_back();
    return tooLong ? ReadResult::TooLong : ReadResult::Line;
}

// Echo is off already, so that nothing typed after the prompt shows.
ReadResult readPassword(int fd, std::FILE* prompts, const char* prompt, Secret& out)
{
    std::fputs(prompt, prompts);
    std::fflush(prompts);
    const ReadResult r = readLine(fd, out);
    std::fputs("\n", prompts); // the Enter was not echoed
    std::fflush(prompts);
    return r;
}

std::wstring fromUtf8Ascii(const std::string& s)
{
    return std::wstring(s.begin(), s.end()); // hash strings are ASCII
}

} // namespace

int SetServicePasswordCommand(int in, std::FILE* out, std::FILE* err)
{
    const bool terminal = ::isatty(in) == 1;
    Secret first, second;
    ReadResult r;
    if (terminal) {
        NoEcho noEcho(in);
        r = readPassword(in, err, "New service password: ", first);
        if (r == ReadResult::Line && !first.bytes.empty())
            r = readPassword(in, err, "Repeat the new service password: ", second);
    } else {
        r = readLine(in, first);
    }
    const char* refusal = nullptr;
    if (r == ReadResult::Failed) {
        std::fprintf(err, "Test: the password could not be read: %s\n", std::strerror(errno));
        return 1;
    }
    if (r == ReadResult::TooLong)
        refusal = "it is longer than 1024 bytes";
    else if (first.bytes.empty())
        refusal = "it is empty";
    else if (terminal && first.bytes != second.bytes)
        refusal = "the two entries differ";
    else if (!detail::IsUtf8(first.bytes))
        refusal = "it is not UTF-8 text";
    if (refusal) {
        std::fprintf(err, "Test: the service password was not changed: %s.\n", refusal);
        return 1;
    }

    // The hash is of the same UTF-8 bytes that the password dialog's text gives.
    std::wstring wide = detail::FromUtf8(first.bytes);
    const std::optional<std::string> hash = HashServicePassword(wide);
    sodium_memzero(wide.data(), wide.size() * sizeof(wchar_t));
    if (!hash) {
        std::fprintf(err, "Test: the service password was not changed: it could not be hashed (out of memory).\n");
        return 1;
    }

    const std::wstring file = ServicePasswordFile();
    const std::string fileName = detail::ToUtf8(file);
    CIni ini(file);
    if (!ini.WriteProfileStringW(ServicePasswordSection(), kServicePasswordKey, fromUtf8Ascii(*hash).c_str())) {
        const int e = CIni::LastWriteError();
        std::fprintf(err, "Test: the service password was not changed: %s could not be written: %s.\n",
                     fileName.c_str(), e ? std::strerror(e) : "unknown error");
        return 1;
    }
    std::fprintf(out, "The service password has been changed (its hash is stored in %s).\n", fileName.c_str());
    return 0;
}

} // namespace tellan::tsi
