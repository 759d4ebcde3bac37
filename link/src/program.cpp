// Program transmission: the file read without ever waiting on it, then begin, chunks and end.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dravo_detail.h"

namespace tellan::link::detail {

// Failure is reported through out.error with the bytes left empty, success through out.bytes cut
// to what was really read. The size from fstat() is only a first estimate; the loop goes by what
// read() delivers.
ProgramImage readProgramFile(const std::filesystem::path& path, std::size_t maxSize)
{
    ProgramImage out;
    // Non-blocking, so that opening a FIFO returns at once; what it is decides the rest.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        out.error = std::strerror(errno);
        return out;
    }
    struct Close
    {
        int fd;
        ~Close() { ::close(fd); }
    } closer{fd};
    struct stat st{};
    if (::fstat(fd, &st) != 0) {
        out.error = std::strerror(errno);
        return out;
    }
    if (!S_ISREG(st.st_mode)) {
        out.error = "not a regular file";
        return out;
    }
    if (std::uintmax_t(st.st_size) > maxSize) {
        out.error = "larger than " + std::to_string(maxSize) + " bytes";
        return out;
    }
    // The file may grow while it is read: one byte beyond the limit is enough to refuse it.
    out.bytes.resize(std::size_t(st.st_size) + 1);
    // With a 100-byte file the buffer has 101 bytes: one read brings 100, the next has room for
    // one more and returns 0, so the end is seen without growing the buffer.
    std::size_t got = 0;
    for (;;) {
        if (got == out.bytes.size()) {
            if (got > maxSize) break;
            // Here got is at most maxSize, so the new size exceeds it and the next read has room;
            // a read into no room would return 0 and look like the end of the file.
            out.bytes.resize(std::min(out.bytes.size() * 2, maxSize + 1));
        }
        const ssize_t n = ::read(fd, out.bytes.data() + got, out.bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            out.error = std::strerror(errno);
            out.bytes.clear();
            return out;
        }
        if (n == 0) break;
        got += std::size_t(n);
    }
    if (got > maxSize) {
        out.error = "larger than " + std::to_string(maxSize) + " bytes";
        out.bytes.clear();
        return out;
    }
    out.bytes.resize(got);
    return out;
}

// Stops at the first request that fails. The head with size and checksum opens the transfer and is
// sent again with the end; an empty image sends no chunks.
bool sendProgram(const ProgramRequest& request, std::span<const std::uint8_t> image, const std::string& name)
{
    if (image.size() > kMaxProgramSize) return false;
    std::uint8_t head[8];
    putU32(head, std::uint32_t(image.size()));
    putU32(head + 4, crc32(image.data(), image.size()));
    std::vector<std::uint8_t> begin(head, head + 8);
    begin.insert(begin.end(), name.begin(), name.begin() + std::ptrdiff_t(std::min<std::size_t>(name.size(), 200)));
    if (!request(proto::Request::ProgramBegin, 0, begin)) return false;
    for (std::size_t off = 0, i = 0; off < image.size(); off += proto::kProgramChunk, ++i) {
        const std::size_t n = std::min(proto::kProgramChunk, image.size() - off);
        if (!request(proto::Request::ProgramData, std::uint16_t(i), image.subspan(off, n))) return false;
    }
    return request(proto::Request::ProgramEnd, 0, std::span<const std::uint8_t>(head, 8));
}

} // namespace tellan::link::detail
