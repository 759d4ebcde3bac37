#include "platform/ini.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <signal.h>
#include <linux/magic.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

#include "platform/diag.h"
#include "platform/kernel.h"
#include "platform/multires.h"
#include "platform/stringpath.h"
#include "save_target.h"
#include "text_codec.h"

namespace fs = std::filesystem;
using namespace tellan::detail;

namespace {

enum class Encoding { Utf8, Utf8Bom, Utf16le, Cp1252, Cp1252Bom };
enum class Eol : unsigned char { None, Lf, CrLf, Cr }; // Cr: a lone CR that ends the file

struct Stamp
{
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    long long mtimeNs = 0;
    bool operator==(const Stamp&) const = default;
};

Stamp stampOf(const struct stat& st)
{
    return {true, st.st_dev, st.st_ino, st.st_size, (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
}

Stamp statFile(const std::string& file)
{
    struct stat st{};
    if (::stat(file.c_str(), &st) != 0) return {};
    return stampOf(st);
}

wchar_t foldChar(wchar_t c)
{
    if (c < 0x80) return (c >= L'A' && c <= L'Z') ? wchar_t(c + (L'a' - L'A')) : c;
    return wchar_t(std::towlower(wint_t(c)));
}

std::wstring fold(std::wstring_view s)
{
    std::wstring out(s);
    for (auto& c : out) c = foldChar(c);
    return out;
}

// Folds into a per-thread buffer, so that a look-up allocates nothing once the buffer has grown.
std::wstring_view foldTo(std::wstring& buf, std::wstring_view s)
{
    buf.assign(s);
    for (auto& c : buf) c = foldChar(c);
    return buf;
}

struct NameHash
{
    using is_transparent = void;
    size_t operator()(std::wstring_view s) const { return std::hash<std::wstring_view>{}(s); }
};
using NameIndex = std::unordered_map<std::wstring, size_t, NameHash, std::equal_to<>>;

std::wstring_view trim(std::wstring_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && std::iswspace(s[b])) ++b;
    while (e > b && std::iswspace(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// Only measures the re-check interval below, so a coarse clock (a few ms, and cheap) will do.
long long nowNs()
{
    struct timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// A long-lived object re-checks the file's stamp at most this often; a new object always does.
constexpr long long kRecheckNs = 100'000'000;

std::atomic<bool> g_cacheEnabled{true};
std::atomic<unsigned long long> g_revisions{0};
thread_local int t_lastWriteError = 0;

} // namespace

// The file as lines plus an index of what the lines mean.  A line that no write touched is
// written back as the very bytes it was read from, so that its ending, its encoding and whatever
// else it holds survive; lines that are not understood stay too.
struct CIni::Doc
{
    struct Key
    {
        std::wstring name;  // as spelled in the file
        std::wstring value; // trimmed, surrounding quotes removed
        size_t line;
        bool first;         // not a repeat of an earlier key of the section (which wins)
    };
    struct Section
    {
        std::wstring name;
        size_t header;
        bool first;
        std::vector<Key> keys; // file order
        NameIndex index;       // folded name -> first key
    };
    struct Line
    {
        std::wstring text;          // without its ending
        size_t begin = 0, end = 0;  // its bytes in `bytes`, ending included, while unchanged
        Eol eol = Eol::Lf;
        bool changed = false;       // written from `text` instead of copied from `bytes`
    };

    const unsigned long long revision = ++g_revisions; // one per parsed copy
    std::vector<Line> lines;
    std::string bom;            // the byte-order mark as read
    std::string bytes;          // the file as read, after its byte-order mark
    Encoding encoding = Encoding::Utf8;
    Eol newEol = Eol::Lf;       // for the lines that a write adds: the file's own
    std::vector<Section> sections;
    NameIndex index; // folded name -> first section

    void decode(std::string_view all)
    {
        bom.clear();
        lines.clear();
        std::string_view body = all;
        if (all.size() >= 2 && (unsigned char)all[0] == 0xFF && (unsigned char)all[1] == 0xFE) {
            bom = all.substr(0, 2);
            encoding = Encoding::Utf16le;
        } else if (all.substr(0, 3) == "\xEF\xBB\xBF") {
            bom = all.substr(0, 3);
            encoding = Encoding::Utf8Bom;
        } else {
            encoding = Encoding::Utf8;
        }
        bytes = body.substr(bom.size());
        if (encoding == Encoding::Utf16le) {
            splitUtf16();
        } else if (!split8(false)) {
            // Not UTF-8: a file written by an 8-bit Windows program (its mark, if any, kept).
            encoding = encoding == Encoding::Utf8Bom ? Encoding::Cp1252Bom : Encoding::Cp1252;
            split8(true);
        }
        newEol = Eol::Lf;
        for (const Line& l : lines)
            if (l.eol == Eol::Lf || l.eol == Eol::CrLf) {
                newEol = l.eol;
                break;
            }
        reindex();
    }

    // Lines of an 8-bit or UTF-8 body; false when `cp1252` is off and a line is not UTF-8.
    bool split8(bool cp1252)
    {
        lines.clear();
        const std::string_view b = bytes;
        size_t start = 0;
        while (start < b.size()) {
            const size_t nl = b.find('\n', start);
            Line l;
            l.begin = start;
            l.end = nl == std::string_view::npos ? b.size() : nl + 1;
            size_t textEnd = nl == std::string_view::npos ? b.size() : nl;
            const bool cr = textEnd > start && b[textEnd - 1] == '\r';
            if (cr) --textEnd;
            l.eol = nl != std::string_view::npos ? (cr ? Eol::CrLf : Eol::Lf) : (cr ? Eol::Cr : Eol::None);
            const std::string_view raw = b.substr(start, textEnd - start);
            if (cp1252) {
                l.text.reserve(raw.size());
                for (unsigned char c : raw) l.text.push_back(cp1252ToWide(c));
            } else if (!decodeUtf8(raw, l.text)) {
                return false;
            }
            lines.push_back(std::move(l));
            start = lines.back().end;
        }
        return true;
    }

    void splitUtf16()
    {
        const std::string_view b = bytes;
        auto unit = [&](size_t i) { return unsigned((unsigned char)b[i]) | (unsigned((unsigned char)b[i + 1]) << 8); };
        size_t start = 0;
        while (start < b.size()) {
            size_t i = start;
            while (i + 1 < b.size() && unit(i) != L'\n') i += 2;
            const bool nl = i + 1 < b.size();
            Line l;
            l.begin = start;
            l.end = nl ? i + 2 : b.size();
            size_t textEnd = nl ? i : b.size() - (b.size() - start) % 2; // an odd last byte stays raw
            const bool cr = textEnd >= start + 2 && unit(textEnd - 2) == L'\r';
            if (cr) textEnd -= 2;
            l.eol = nl ? (cr ? Eol::CrLf : Eol::Lf) : (cr ? Eol::Cr : Eol::None);
            l.text = decodeUtf16le(b.substr(start, textEnd - start));
            lines.push_back(std::move(l));
            start = lines.back().end;
        }
    }

    // Appends text in the file's encoding; false when the encoding cannot hold it.
    bool encodeText(std::wstring_view text, std::string& out) const
    {
        std::string piece;
        switch (encoding) {
        case Encoding::Utf8:
        case Encoding::Utf8Bom:
            if (!encodeUtf8Exact(text, piece)) return false;
            break;
        case Encoding::Utf16le:
            if (!encodeUtf16leExact(text, piece)) return false;
            break;
        case Encoding::Cp1252:
        case Encoding::Cp1252Bom:
            for (wchar_t c : text) {
                const int b = wideToCp1252(c);
                if (b == 0 && c != 0) return false;
                piece.push_back(char(b));
            }
            break;
        }
        out += piece;
        return true;
    }

    void appendEol(Eol eol, std::string& out) const
    {
        const char* text = eol == Eol::CrLf ? "\r\n" : eol == Eol::Lf ? "\n" : eol == Eol::Cr ? "\r" : "";
        for (const char* c = text; *c; ++c) {
            out.push_back(*c);
            if (encoding == Encoding::Utf16le) out.push_back('\0');
        }
    }

    // The file's bytes; false when a changed line cannot be written in the file's encoding, or
    // when the result would read back differently.
    bool encode(std::string& out) const
    {
        out = bom;
        std::string stray; // an odd last byte of a UTF-16 file, kept last
        for (size_t i = 0; i < lines.size(); ++i) {
            const Line& l = lines[i];
            if (!l.changed) {
                size_t n = l.end - l.begin;
                if (encoding == Encoding::Utf16le && n % 2) stray = bytes.substr(l.begin + --n, 1);
                out.append(bytes, l.begin, n);
            } else {
                if (!encodeText(l.text, out)) return false;
                appendEol(l.eol, out);
            }
            // A former last line that a write has put lines after ends like the file's lines;
            // one that ended in a lone CR keeps it and gets the LF.
            if (i + 1 < lines.size() && (l.eol == Eol::None || l.eol == Eol::Cr))
                appendEol(l.eol == Eol::Cr ? Eol::Lf : newEol, out);
        }
        out += stray;
        if (encoding == Encoding::Cp1252 || encoding == Encoding::Cp1252Bom) {
            // An 8-bit file is told from UTF-8 only by its bytes: once the line that made it
            // invalid UTF-8 is gone, its other 8-bit text would read as UTF-8.
            const std::string_view body = std::string_view(out).substr(bom.size());
            const bool high = std::any_of(body.begin(), body.end(), [](char c) { return (unsigned char)c >= 0x80; });
            std::wstring scratch;
            if (high && decodeUtf8(body, scratch)) return false;
        }
        return true;
    }

    void reindex()
    {
        sections.clear();
        index.clear();
        Section* current = nullptr;
        for (size_t i = 0; i < lines.size(); ++i) {
            std::wstring_view l = trim(lines[i].text);
            if (l.empty() || l[0] == L';' || l[0] == L'#') continue;
            if (l[0] == L'[') {
                size_t close = l.find(L']');
                if (close == std::wstring_view::npos) continue; // not understood
                sections.push_back({std::wstring(trim(l.substr(1, close - 1))), i, false, {}, {}});
                current = &sections.back();
                current->first = index.emplace(fold(current->name), sections.size() - 1).second;
                continue;
            }
            size_t eq = l.find(L'=');
            if (eq == std::wstring_view::npos || !current) continue; // not understood
            std::wstring_view name = trim(l.substr(0, eq));
            if (name.empty()) continue;
            const bool first = current->index.emplace(fold(name), current->keys.size()).second;
            current->keys.push_back({std::wstring(name), std::wstring(readValue(l.substr(eq + 1))), i, first});
        }
    }

    // What a read returns for the text after '=': trimmed, one pair of surrounding quotes dropped.
    static std::wstring_view readValue(std::wstring_view raw)
    {
        std::wstring_view value = trim(raw);
        if (value.size() >= 2 && value.front() == L'"' && value.back() == L'"') value = value.substr(1, value.size() - 2);
        return value;
    }

    const Section* findSection(std::wstring_view name) const
    {
        thread_local std::wstring buf;
        auto it = index.find(foldTo(buf, trim(name)));
        return it == index.end() ? nullptr : &sections[it->second];
    }

    const Key* find(std::wstring_view section, std::wstring_view key) const
    {
        const Section* s = findSection(section);
        if (!s) return nullptr;
        thread_local std::wstring buf;
        auto it = s->index.find(foldTo(buf, trim(key)));
        return it == s->index.end() ? nullptr : &s->keys[it->second];
    }

    Line added(std::wstring text) const
    {
        Line l;
        l.text = std::move(text);
        l.eol = newEol;
        l.changed = true;
        return l;
    }

    // Sets key=value, keeping every other line.  False when nothing had to change.  The index is
    // brought up to date in place: a save of a large file must not parse it twice.
    bool set(const std::wstring& section, const std::wstring& key, const std::wstring& value)
    {
        Section* s = const_cast<Section*>(findSection(section));
        if (!s) {
            if (!lines.empty() && !trim(lines.back().text).empty()) lines.push_back(added(L""));
            lines.push_back(added(L"[" + section + L"]"));
            lines.push_back(added(key + L"=" + value));
            Section sec{section, lines.size() - 2, true, {}, {}};
            sec.keys.push_back({key, std::wstring(readValue(value)), lines.size() - 1, true});
            sec.index.emplace(fold(key), 0);
            index.emplace(fold(section), sections.size());
            sections.push_back(std::move(sec));
        } else if (Key* k = const_cast<Key*>(find(section, key))) {
            Line& line = lines[k->line];
            const std::wstring_view text = line.text;
            if (trim(text.substr(text.find(L'=') + 1)) == value) return false; // hand layout kept
            line.text = k->name + L"=" + value;
            line.changed = true;
            k->value = readValue(value);
        } else {
            const size_t at = (s->keys.empty() ? s->header : s->keys.back().line) + 1;
            lines.insert(lines.begin() + long(at), added(key + L"=" + value));
            for (Section& other : sections) {
                if (other.header >= at) ++other.header;
                for (Key& k2 : other.keys)
                    if (k2.line >= at) ++k2.line;
            }
            s->index.emplace(fold(key), s->keys.size());
            s->keys.push_back({key, std::wstring(readValue(value)), at, true});
        }
        return true;
    }

    void clear()
    {
        lines.clear();
        bom.clear(); // no byte-order mark left behind
        bytes.clear();
        encoding = Encoding::Utf8;
        reindex();
    }
};

namespace {

struct CacheEntry
{
    std::shared_ptr<const CIni::Doc> doc;
    Stamp stamp;
    // Written so recently that another change within the file system's timestamp granularity
    // could leave the stamp as it is: such a copy is not trusted and the file is read again.
    bool racy = false;
    // The change-notice epoch at which the copy was known to match the file; 0: unknown.
    unsigned long long epoch = 0;
};

std::atomic<bool> g_forked{false};

// The kernel's change notices (inotify) for the cached files: while none has come since a copy
// was checked against its file, a new object is served that copy with one non-blocking read
// instead of a stat of the whole path on every look-up.  A notice is queued while the change is
// made, so no change made before a look-up is missed.  Every directory from the file up to the
// root is watched (a renamed parent also changes what the path names), for the path as given and
// as resolved; only absolute paths on local file systems are watched, anything else is checked
// by its stamp as before.  Used under g_cacheMutex.
class ChangeNotices
{
public:
    // Watches what `file` depends on; the epoch from which a copy read after this call may be
    // trusted, or 0 when the file cannot be watched.
    unsigned long long watch(const std::string& file)
    {
        if (file.empty() || file[0] != '/' || !ready()) return 0;
        const fs::path path(file);
        std::vector<fs::path> dirs{path.parent_path()};
        if (char* real = ::realpath(path.parent_path().c_str(), nullptr)) {
            dirs.emplace_back(real);
            std::free(real);
        }
        for (const fs::path& dir : dirs) {
            if (!localFileSystem(dir)) return 0;
            for (fs::path d = dir;; d = d.parent_path()) {
                const bool parent = d == dir;
                if (!m_watched.count(d.native()) || parent) {
                    const uint32_t mask = IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_DELETE_SELF |
                                          IN_MOVE_SELF | IN_ONLYDIR | IN_MASK_ADD |
                                          (parent ? IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB : 0);
                    if (::inotify_add_watch(m_fd, d.c_str(), mask) < 0) return 0;
                    m_watched.insert(d.native());
                }
                if (d == d.root_path() || d.parent_path() == d) break;
            }
        }
        // The file itself, for writes through another of its names; a missing one is seen created.
        (void)::inotify_add_watch(m_fd, file.c_str(), IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF |
                                                          IN_MOVE_SELF | IN_MASK_ADD);
        drain();
        return m_fd >= 0 ? m_epoch : 0;
    }

    // True while no notice has come since `epoch` (not 0).
    bool unchangedSince(unsigned long long epoch)
    {
        if (epoch == 0 || !ready()) return false;
        drain();
        return m_fd >= 0 && epoch == m_epoch;
    }

private:
    bool ready()
    {
        if (g_forked.exchange(false)) {
            // The instance is shared with the parent: reading it would take the parent's notices.
            if (m_fd >= 0) ::close(m_fd);
            m_fd = -1;
            m_failed = false;
        }
        if (m_fd < 0 && !m_failed) {
            static std::once_flag atfork;
            std::call_once(atfork, [] { ::pthread_atfork(nullptr, nullptr, [] { g_forked = true; }); });
            m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            m_failed = m_fd < 0;
            m_watched.clear();
            ++m_epoch; // nothing checked before is known to be current
        }
        return m_fd >= 0;
    }

    void drain()
    {
        // Asking how much is queued is the cheaper question when nothing is (the usual answer):
        // a read also enters and leaves the queue's wait list.
        int queued = 0;
        if (::ioctl(m_fd, FIONREAD, &queued) == 0 && queued == 0) return;
        alignas(inotify_event) char buf[4096];
        for (;;) {
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) return;
            ++m_epoch;
            if (n <= 0) { // broken: every copy is checked by its stamp from now on
                if (n == 0 || errno != EBADF) ::close(m_fd); // EBADF: closed by someone else already
                m_fd = -1;
                m_failed = true;
                return;
            }
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                // A watch that is gone, or notices that were lost: watch every path afresh.
                if (e->mask & (IN_IGNORED | IN_Q_OVERFLOW | IN_DELETE_SELF | IN_MOVE_SELF)) {
                    m_watched.clear();
                    m_local.clear();
                }
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        }
    }

    // Notices cover local changes only: a network file system can change from elsewhere.
    bool localFileSystem(const fs::path& dir)
    {
        auto it = m_local.find(dir.native());
        if (it != m_local.end()) return it->second;
        struct statfs st{};
        bool local = false;
        if (::statfs(dir.c_str(), &st) == 0) {
            switch (static_cast<unsigned long>(st.f_type)) {
            case EXT4_SUPER_MAGIC: // also ext2 and ext3
            case XFS_SUPER_MAGIC:
            case BTRFS_SUPER_MAGIC:
            case TMPFS_MAGIC:
            case F2FS_SUPER_MAGIC:
                local = true;
                break;
            default:
                break;
            }
        }
        return m_local[dir.native()] = local;
    }

    int m_fd = -1;
    bool m_failed = false;
    unsigned long long m_epoch = 1;
    std::unordered_set<std::string> m_watched;      // directories watched
    std::unordered_map<std::string, bool> m_local;  // directory -> on a local file system
};

ChangeNotices g_notices;

std::mutex g_cacheMutex;
std::unordered_map<std::string, CacheEntry> g_cache;
// Changes with every change of g_cache (under its mutex), so that an object can keep serving the
// copy it was given, without the lock, for as long as nothing was re-read or written.
std::atomic<unsigned long long> g_generation{1};
std::mutex g_writeMutex;

// File stamps come from a coarse clock (one scheduler tick, 1 to 10 ms); this is well above it.
constexpr long long kRacyNs = 100'000'000;

long long realtimeNs()
{
    struct timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

bool isRacy(const Stamp& stamp)
{
    return stamp.exists && realtimeNs() - stamp.mtimeNs < kRacyNs;
}

// 0 with an open descriptor of a regular file of at most kMaxFileBytes, else why not.  Nothing
// else is ever opened: a FIFO blocks its opener, a device can act on being opened, and neither
// is a profile file.
int openRegular(const std::string& file, int& fd, struct stat& st)
{
    fd = -1;
    auto refuse = [](const struct stat& s) {
        if (S_ISDIR(s.st_mode)) return EISDIR;
        if (!S_ISREG(s.st_mode)) return ENOTSUP;
        return s.st_size > CIni::kMaxFileBytes ? EFBIG : 0;
    };
    if (::stat(file.c_str(), &st) != 0) return errno;
    if (int err = refuse(st)) return err;
    // Non-blocking, in case the name was given to a FIFO since the check.
    fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno;
    int err = ::fstat(fd, &st) != 0 ? errno : refuse(st);
    if (err) {
        ::close(fd);
        fd = -1;
    }
    return err;
}

// 0 with the whole file (or nothing for a missing file), else the errno that stopped the read.
int readAll(const std::string& file, std::string& bytes, Stamp& stamp)
{
    bytes.clear();
    stamp = {};
    int fd = -1;
    struct stat st{};
    if (int err = openRegular(file, fd, st)) return err == ENOENT ? 0 : err;
    stamp = stampOf(st);
    bytes.reserve(size_t(st.st_size));
    int err = 0;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) err = errno;
        if (n <= 0) break;
        if (bytes.size() + size_t(n) > size_t(CIni::kMaxFileBytes)) { // grew past its stat size
            err = EFBIG;
            break;
        }
        bytes.append(buf, size_t(n));
    }
    ::close(fd);
    return err;
}

// The parsed file; a file that cannot be read parses as empty and reports why in `err`.
std::shared_ptr<CIni::Doc> load(const std::string& file, Stamp& stamp, int& err)
{
    auto doc = std::make_shared<CIni::Doc>();
    std::string bytes;
    err = readAll(file, bytes, stamp);
    if (!err) doc->decode(bytes);
    return doc;
}

// A writer holds its temporary for a moment; one this old is left over even if its process id
// has since been given to another process.
constexpr time_t kStaleTempSeconds = 600;

// Removes temporaries left by a writer that died mid-save.
void removeStaleTemps(const fs::path& dir, const std::string& base)
{
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return;
    const std::string prefix = "." + base + ".";
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - 4, 4, ".tmp") != 0)
            continue;
        const long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
        if (pid <= 0) continue;
        const fs::path tmp = dir / name;
        struct stat st{};
        const bool old = ::lstat(tmp.c_str(), &st) == 0 && ::time(nullptr) - st.st_mtime > kStaleTempSeconds;
        if (pid == ::getpid() || old || (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)) ::unlink(tmp.c_str());
    }
    ::closedir(d);
}


// Serialises the saves of one directory across processes: each save reads the file afresh and
// replaces it, so two unserialised savers would each drop the other's change.  The directory is
// locked rather than the file, because a save replaces the file's inode, and rather than a lock
// file beside it, so that nothing is left in the directory.
class DirLock
{
public:
    explicit DirLock(const fs::path& dir) : m_fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        // Where flock is not available (some network file systems) only this process's lock holds.
        while (m_fd >= 0 && ::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {}
    }
    ~DirLock()
    {
        if (m_fd >= 0) ::close(m_fd); // releases the lock
    }
    DirLock(const DirLock&) = delete;
    DirLock& operator=(const DirLock&) = delete;

private:
    int m_fd;
};

// Temporary file in the same directory, flushed, renamed over the file, directory flushed.
int atomicWrite(const std::string& file, const std::string& bytes)
{
    const fs::path path(file);
    const fs::path dir = path.parent_path();
    const std::string base = path.filename().string();
    removeStaleTemps(dir, base);

    static std::atomic<unsigned> counter{0};
    const fs::path tmp =
        dir / ("." + base + "." + std::to_string(::getpid()) + "." + std::to_string(counter++) + ".tmp");
    struct stat old{};
    const bool hadOld = ::stat(file.c_str(), &old) == 0;
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    int err = 0;
    for (size_t off = 0; off < bytes.size() && !err;) {
        ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) err = n < 0 ? errno : EIO;
        else off += size_t(n);
    }
    if (!err && hadOld) {
        if (::fchmod(fd, old.st_mode & 07777) != 0) err = errno;
        (void)!::fchown(fd, old.st_uid, old.st_gid); // only root can give a file away; not an error
    }
    if (!err && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && !err) err = errno;
    if (!err && ::rename(tmp.c_str(), file.c_str()) != 0) err = errno;
    if (err) {
        ::unlink(tmp.c_str());
        return err;
    }
    int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return 0;
}

// Decimal or 0x-hexadecimal text with an optional sign, as far as it goes; a value beyond
// long long saturates instead of overflowing.  False when no digit starts the text.
bool parseInteger(std::wstring_view s, long long& out)
{
    size_t i = 0;
    while (i < s.size() && std::iswspace(s[i])) ++i;
    const bool negative = i < s.size() && s[i] == L'-';
    if (i < s.size() && (s[i] == L'-' || s[i] == L'+')) ++i;
    unsigned base = 10;
    if (i + 1 < s.size() && s[i] == L'0' && (s[i + 1] == L'x' || s[i + 1] == L'X')) {
        base = 16;
        i += 2;
    }
    const size_t first = i;
    unsigned long long magnitude = 0;
    bool over = false;
    for (; i < s.size(); ++i) {
        const wchar_t c = s[i];
        unsigned d;
        if (c >= L'0' && c <= L'9') d = unsigned(c - L'0');
        else if (base == 16 && c >= L'a' && c <= L'f') d = unsigned(c - L'a' + 10);
        else if (base == 16 && c >= L'A' && c <= L'F') d = unsigned(c - L'A' + 10);
        else break;
        if (magnitude > (ULLONG_MAX - d) / base) over = true;
        else magnitude = magnitude * base + d;
    }
    if (i == first) return false;
    constexpr unsigned long long kMax = LLONG_MAX;
    if (negative) out = (over || magnitude > kMax) ? LLONG_MIN : -(long long)magnitude;
    else out = (over || magnitude > kMax) ? LLONG_MAX : (long long)magnitude;
    return true;
}

CString resText(UINT id)
{
    CString s;
    LoadResString(id, s);
    return s;
}

std::wstring programBaseName()
{
    return FromUtf8(fs::path(ToUtf8(tellan::ModuleFileName())).stem().native());
}

} // namespace

CIni::CIni() : CIni(DefaultProfilePath()) {}

CIni::CIni(const wchar_t* path) : CIni(std::wstring(path ? path : L"")) {}

CIni::CIni(const std::wstring& path) : m_path(path), m_file(ToUtf8(path)) {}

CIni::CIni(std::wstring&& path) : m_path(std::move(path)), m_file(ToUtf8(m_path)) {}

CIni::~CIni() = default;

std::wstring CIni::DefaultProfilePath()
{
    HINSTANCE module = CurrentResModule();
    std::wstring name = (module && module->profile) ? std::wstring(module->profile) : programBaseName() + L".ini";
    CString path;
    CStringPath().BuildFileName(path, name.c_str());
    return path;
}

std::wstring CIni::SystemProfilePath()
{
    if (const char* env = std::getenv("TELLAN_SYSTEM_INI"); env && *env) return FromUtf8(env);
    std::string base;
    // A relative XDG_CONFIG_HOME is to be ignored (XDG base directories).
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home) base = std::string(home) + "/.config";
    else return L""; // never a shared place such as /tmp, where another user could plant settings
    return FromUtf8(base + "/tellan/system.ini");
}

void CIni::UseSystemFile()
{
    m_path = SystemProfilePath();
    m_file = ToUtf8(m_path);
    m_checkedNs = 0;
    m_doc.reset();
    if (m_path.empty()) {
        warnOnce("neither TELLAN_SYSTEM_INI, XDG_CONFIG_HOME nor HOME is set: going on without the "
                 "system profile file; its settings keep their defaults");
    } else if (const char* env = std::getenv("TELLAN_SYSTEM_INI"); env && *env) {
        if (const int err = FileError(m_path); err == ENOENT)
            warnOnce("TELLAN_SYSTEM_INI: " + m_file + " does not exist (yet); its settings read as their defaults "
                     "until one is written");
        else if (err)
            warnOnce("TELLAN_SYSTEM_INI: " + m_file + " " + FileProblem(m_path) + "; its settings read as their defaults");
    }
}

std::string CIni::ErrorText(int err)
{
    switch (err) {
    case 0: return "";
    case ENOENT: return "does not exist";
    case EISDIR: return "is a directory";
    case ENOTSUP: return "is not a regular file";
    case EFBIG: return "is larger than " + std::to_string(kMaxFileBytes >> 20) + " MiB";
    case EILSEQ: return "cannot hold that text in its encoding";
    case ELOOP: return "is a loop of symbolic links";
    default: return std::strerror(err);
    }
}

int CIni::FileError(const std::wstring& path)
{
    int fd = -1;
    struct stat st{};
    const int err = openRegular(ToUtf8(path), fd, st);
    if (fd >= 0) ::close(fd);
    return err;
}

std::string CIni::FileProblem(const std::wstring& path)
{
    const int err = FileError(path);
    switch (err) {
    case 0: return "";
    case ENOENT: case EISDIR: case ENOTSUP: case EFBIG: return ErrorText(err);
    default: return std::string("cannot be read (") + std::strerror(err) + ")";
    }
}

void CIni::ForceWriteDefaults(bool on)
{
    m_forceDefaults = on;
}

void CIni::SetCacheEnabled(bool on)
{
    g_cacheEnabled = on;
    if (!on) {
        std::lock_guard lock(g_cacheMutex);
        g_cache.clear();
        ++g_generation;
    }
}

int CIni::LastWriteError()
{
    return t_lastWriteError;
}

std::shared_ptr<const CIni::Doc> CIni::doc()
{
    Stamp stamp;
    int err = 0;
    if (!g_cacheEnabled) return load(m_file, stamp, err);

    const long long now = nowNs();
    if (m_doc && now - m_checkedNs < kRecheckNs && m_generation == g_generation.load(std::memory_order_acquire))
        return m_doc;
    std::lock_guard lock(g_cacheMutex);
    // Keeps a trusted copy for the lock-free path above.
    auto serve = [&](std::shared_ptr<const Doc> d, bool trusted) {
        if (trusted) {
            m_doc = d;
            m_generation = g_generation.load(std::memory_order_relaxed);
        } else {
            m_doc.reset();
        }
        return d;
    };
    auto it = g_cache.find(m_file);
    if (it != g_cache.end() && m_checkedNs != 0 && now - m_checkedNs < kRecheckNs && !it->second.racy)
        return serve(it->second.doc, true);
    // No notice since the copy was checked: the file is as it was, whatever its stamp says.
    if (it != g_cache.end() && g_notices.unchangedSince(it->second.epoch)) {
        m_checkedNs = now;
        return serve(it->second.doc, true);
    }
    const unsigned long long epoch = g_notices.watch(m_file); // before the check, so no change slips between
    const Stamp current = statFile(m_file);
    m_checkedNs = now;
    if (it != g_cache.end() && it->second.stamp == current && !it->second.racy) {
        it->second.epoch = epoch;
        return serve(it->second.doc, true);
    }
    std::shared_ptr<const Doc> fresh = load(m_file, stamp, err);
    if (err) { // unreadable now: serve defaults, remember nothing
        if (it != g_cache.end()) {
            g_cache.erase(it);
            ++g_generation;
        }
        return serve(fresh, false);
    }
    const bool racy = isRacy(stamp);
    g_cache[m_file] = {fresh, stamp, racy, epoch};
    ++g_generation;
    return serve(fresh, !racy || epoch != 0);
}

template <class Change>
bool CIni::mutate(Change&& change)
{
    std::lock_guard writeLock(g_writeMutex);
    auto fail = [](int err) {
        t_lastWriteError = err;
        return false;
    };
    std::string file;
    if (int err = saveTarget(m_file, file)) return fail(err);
    const fs::path dir = fs::path(file).parent_path();
    std::error_code ec;
    if (!dir.empty()) fs::create_directories(dir, ec);
    DirLock lock(dir);
    Stamp stamp;
    int err = 0;
    // Always start from the file as it is now, so that no other writer's change is lost; a file
    // that cannot be read (or is no regular file) is never replaced.
    std::shared_ptr<Doc> next = load(file, stamp, err);
    if (err) return fail(err);
    if (!change(*next)) {
        removeStaleTemps(dir, fs::path(file).filename().string()); // still clears a dead writer's leftovers
        t_lastWriteError = 0;
        return true;
    }
    std::string bytes;
    if (!next->encode(bytes)) return fail(EILSEQ); // never stored as something else
    err = atomicWrite(file, bytes);
    t_lastWriteError = err;
    std::lock_guard cacheLock(g_cacheMutex);
    ++g_generation;
    if (err) {
        g_cache.erase(m_file);
        return false;
    }
    if (g_cacheEnabled) {
        const Stamp written = statFile(m_file); // under the lock: nobody else has written since
        g_cache[m_file] = {next, written, isRacy(written), 0}; // its own write is a notice: checked again
    }
    return true;
}

int CIni::getInt(std::wstring_view section, std::wstring_view key, long long def, long long lo, long long hi)
{
    auto d = doc();
    const Doc::Key* k = d->find(section, key);
    if (!k) {
        if (m_forceDefaults && !section.empty() && !key.empty()) writeString(section, key, std::to_wstring(def));
        return int(def);
    }
    long long v = 0;
    if (!parseInteger(k->value, v)) return int(def); // no number there
    return int(std::clamp(v, lo, hi));
}

CString CIni::getString(std::wstring_view section, std::wstring_view key, const wchar_t* def)
{
    auto d = doc();
    if (const Doc::Key* k = d->find(section, key)) return k->value;
    const wchar_t* value = def ? def : L"";
    if (m_forceDefaults && !section.empty() && !key.empty()) writeString(section, key, value);
    return value;
}

bool CIni::writeString(std::wstring_view sectionName, std::wstring_view keyName, const std::wstring& value)
{
    const std::wstring section(trim(sectionName)), key(trim(keyName));
    if (m_file.empty()) { // no such file to write (no system profile file)
        t_lastWriteError = ENOENT;
        return false;
    }
    // A name that the file could not give back is refused rather than written as another line.
    if (section.empty() || key.empty() || section.find_first_of(L"]\r\n") != std::wstring::npos ||
        key.find_first_of(L"=\r\n") != std::wstring::npos || key[0] == L';' || key[0] == L'#' || key[0] == L'[') {
        t_lastWriteError = EINVAL;
        return false;
    }
    // A line break in a value would turn into a line of its own.
    std::wstring clean = value;
    for (auto& c : clean)
        if (c == L'\n' || c == L'\r') c = L' ';
    // Reads trim the value and drop one pair of surrounding quotes; quote what would lose either.
    if (!clean.empty() && (std::iswspace(clean.front()) || std::iswspace(clean.back()) ||
                           (clean.size() >= 2 && clean.front() == L'"' && clean.back() == L'"')))
        clean = L'"' + clean + L'"';
    return mutate([&](Doc& d) { return d.set(section, key, clean); });
}

int CIni::GetProfileIntW(UINT section, UINT key, int def)
{
    return getInt(resText(section), resText(key), def, INT_MIN, INT_MAX);
}

int CIni::GetProfileIntW(const wchar_t* section, const wchar_t* key, int def)
{
    return getInt(section ? section : L"", key ? key : L"", def, INT_MIN, INT_MAX);
}

long CIni::GetProfileLong(UINT section, UINT key, long def)
{
    return getInt(resText(section), resText(key), def, INT32_MIN, INT32_MAX);
}

CString CIni::GetProfileStringW(UINT section, UINT key, const wchar_t* def)
{
    return getString(resText(section), resText(key), def);
}

CString CIni::GetProfileStringW(const wchar_t* section, const wchar_t* key, const wchar_t* def)
{
    return getString(section ? section : L"", key ? key : L"", def);
}

bool CIni::WriteProfileInt(UINT section, UINT key, int value)
{
    return writeString(resText(section), resText(key), std::to_wstring(value));
}

bool CIni::WriteProfileInt(const wchar_t* section, const wchar_t* key, int value)
{
    return writeString(section ? section : L"", key ? key : L"", std::to_wstring(value));
}

bool CIni::WriteProfileStringW(UINT section, UINT key, const wchar_t* value)
{
    return writeString(resText(section), resText(key), value ? value : L"");
}

bool CIni::WriteProfileStringW(const wchar_t* section, const wchar_t* key, const wchar_t* value)
{
    return writeString(section ? section : L"", key ? key : L"", value ? value : L"");
}

int CIni::GetEntryNames(CStringArray& names, UINT section)
{
    return GetEntryNames(names, resText(section).c_str());
}

int CIni::GetEntryNames(CStringArray& names, const wchar_t* section)
{
    names.clear();
    auto d = doc();
    if (const Doc::Section* s = d->findSection(section ? section : L""))
        for (const auto& k : s->keys)
            if (k.first) names.push_back(k.name);
    return int(names.size());
}

int CIni::GetSectionNames(CStringArray& names)
{
    names.clear();
    auto d = doc();
    for (const auto& sec : d->sections)
        if (sec.first) names.push_back(sec.name);
    return int(names.size());
}

unsigned long long CIni::Revision()
{
    return doc()->revision;
}

bool CIni::Erase()
{
    if (m_file.empty()) return false;
    return mutate([](Doc& d) {
        if (d.lines.empty() && d.bom.empty()) return false;
        d.clear();
        return true;
    });
}

// The file that a save replaces: the end of a chain of symbolic links (which may not exist yet),
// so that every link is kept and the target, not the link, is written.
int tellan::detail::saveTarget(const std::string& target, std::string& file)
{
    std::string p = target;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat lst{};
        if (::lstat(p.c_str(), &lst) != 0 || !S_ISLNK(lst.st_mode)) {
            file = p;
            return 0;
        }
        char buf[PATH_MAX];
        const ssize_t n = ::readlink(p.c_str(), buf, sizeof buf);
        if (n < 0) return errno;
        if (size_t(n) == sizeof buf) return ENAMETOOLONG;
        const std::string link(buf, size_t(n));
        p = link[0] == '/' ? link : (fs::path(p).parent_path() / link).string();
    }
    return ELOOP;
}
