#include "platform/kernel.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "platform/stringpath.h"
#include "save_target.h"

namespace tellan {

// Held by shared_ptr from both the Thread and the lambda it runs. The mutex guards finished; the
// thread handle is used from the owning side.
struct Thread::State
{
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::thread thread;
};

Thread::Thread(std::function<void()> body) : m_state(std::make_shared<State>())
{
    auto state = m_state;
    state->thread = std::thread([state, body = std::move(body)] {
        // Runs without the mutex held, so Finished() and a timed Wait() can proceed while the body
        // works.
        body();
        std::lock_guard lock(state->mutex);
        state->finished = true;
        state->done.notify_all();
    });
}

Thread::~Thread()
{
    if (m_state->thread.joinable()) m_state->thread.join();
}

bool Thread::Wait(unsigned timeoutMs)
{
    std::unique_lock lock(m_state->mutex);
    // The predicate covers a body that ended before the wait began, as well as spurious wakeups.
    // On a timeout nothing is joined, and Wait may be called again.
    if (!m_state->done.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_state->finished; }))
        return false;
    lock.unlock();
    // A second successful Wait finds the thread already joined, skips this and still returns true.
    if (m_state->thread.joinable()) m_state->thread.join();
    return true;
}

bool Thread::Finished() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->finished;
}

void Sleep(unsigned ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool CopyFile(const std::wstring& src, const std::wstring& dst, bool failIfExists)
{
    const std::string from = ToUtf8(src);
    std::string to;
    // A link in dst's place is kept and the file it leads to written, as a profile save does.
    if (const int err = detail::saveTarget(ToUtf8(dst), to)) {
        errno = err;
        return false;
    }
    if (failIfExists && ::access(to.c_str(), F_OK) == 0) return false;
    // A device, FIFO or socket in dst's place is never replaced by the copy (as root, a copy to
    // /dev/null would have made it a regular file).
    if (struct stat dst_st{}; ::stat(to.c_str(), &dst_st) == 0 && !S_ISREG(dst_st.st_mode)) {
        errno = S_ISDIR(dst_st.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    // Only a regular file is copied; opened without waiting, so that a FIFO cannot hang the copy.
    int in = ::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) return false;
    struct stat st{};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        errno = EINVAL;
        return false;
    }
    // Named like the profile files' temporaries, so that the next save of dst clears one left by
    // a copy that was killed.
    const std::filesystem::path target(to);
    static std::atomic<unsigned> counter{0};
    const std::string tmp = (target.parent_path() / ("." + target.filename().string() + "." + std::to_string(::getpid()) +
                                                     ".copy" + std::to_string(counter++) + ".tmp"))
                                .string();
    int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) { ok = false; break; }
        if (n == 0) break;
        for (ssize_t off = 0; off < n;) {
            ssize_t w = ::write(out, buf + off, size_t(n - off));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) { ok = false; break; }
            off += w;
        }
        if (!ok) break;
    }
    ::close(in);
    ok = ok && ::fsync(out) == 0;
    ok = (::close(out) == 0) && ok;
    if (ok) ok = ::rename(tmp.c_str(), to.c_str()) == 0;
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

std::wstring ModuleFileName()
{
    char buf[4096];
    // readlink adds no terminator; one byte of the buffer is kept back for it.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return L"";
    buf[n] = 0;
    return FromUtf8(buf);
}

} // namespace tellan
