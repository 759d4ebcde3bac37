#include "platform/ini.h"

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
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

#include "platform/kernel.h"
#include "platform/multires.h"
#include "platform/stringpath.h"
#include "text_codec.h"

namespace fs = std::filesystem;
using namespace tellan::detail;

namespace {

enum class Encoding { Utf8, Utf8Bom, Utf16le, Cp1252 };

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
thread_local int t_lastWriteError = 0;

} // namespace

// The file as lines, exactly as read, plus an index of what the lines mean.  Lines that are not
// understood stay in `lines` and are written back untouched.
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

    std::vector<std::wstring> lines;
    Encoding encoding = Encoding::Utf8;
    bool crlf = false;
    bool finalNewline = true;
    std::vector<Section> sections;
    NameIndex index; // folded name -> first section

    void decode(std::string_view bytes)
    {
        std::wstring text;
        if (bytes.size() >= 2 && (unsigned char)bytes[0] == 0xFF && (unsigned char)bytes[1] == 0xFE) {
            encoding = Encoding::Utf16le;
            text = decodeUtf16le(bytes.substr(2));
        } else if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
            encoding = Encoding::Utf8Bom;
            if (!decodeUtf8(bytes.substr(3), text)) {
                text.clear();
                for (unsigned char c : bytes.substr(3)) text.push_back(cp1252ToWide(c));
            }
        } else if (decodeUtf8(bytes, text)) {
            encoding = Encoding::Utf8;
        } else {
            // Not UTF-8: a file written by an 8-bit Windows program.
            encoding = Encoding::Cp1252;
            text.clear();
            for (unsigned char c : bytes) text.push_back(cp1252ToWide(c));
        }
        lines.clear();
        crlf = text.find(L"\r\n") != std::wstring::npos;
        finalNewline = text.empty() || text.back() == L'\n';
        size_t start = 0;
        while (start < text.size()) {
            size_t nl = text.find(L'\n', start);
            size_t end = nl == std::wstring::npos ? text.size() : nl;
            size_t e = end;
            if (e > start && text[e - 1] == L'\r') --e;
            lines.emplace_back(text, start, e - start);
            if (nl == std::wstring::npos) break;
            start = nl + 1;
        }
        reindex();
    }

    std::string encode() const
    {
        std::wstring text;
        const wchar_t* eol = crlf ? L"\r\n" : L"\n";
        for (size_t i = 0; i < lines.size(); ++i) {
            text += lines[i];
            if (i + 1 < lines.size() || finalNewline) text += eol;
        }
        switch (encoding) {
        case Encoding::Utf16le: return "\xFF\xFE" + encodeUtf16le(text);
        case Encoding::Utf8Bom: return "\xEF\xBB\xBF" + encodeUtf8(text);
        case Encoding::Cp1252: {
            std::string out;
            for (wchar_t c : text) {
                int b = wideToCp1252(c);
                out.push_back((b == 0 && c != 0) ? '?' : char(b));
            }
            return out;
        }
        case Encoding::Utf8: break;
        }
        return encodeUtf8(text);
    }

    void reindex()
    {
        sections.clear();
        index.clear();
        Section* current = nullptr;
        for (size_t i = 0; i < lines.size(); ++i) {
            std::wstring_view l = trim(lines[i]);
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

    // Sets key=value, keeping every other line.  False when nothing had to change.  The index is
    // brought up to date in place: a save of a large file must not parse it twice.
    bool set(const std::wstring& section, const std::wstring& key, const std::wstring& value)
    {
        Section* s = const_cast<Section*>(findSection(section));
        if (!s) {
            if (!lines.empty() && !trim(lines.back()).empty()) lines.emplace_back();
            lines.push_back(L"[" + section + L"]");
            lines.push_back(key + L"=" + value);
            finalNewline = true;
            Section added{section, lines.size() - 2, true, {}, {}};
            added.keys.push_back({key, std::wstring(readValue(value)), lines.size() - 1, true});
            added.index.emplace(fold(key), 0);
            index.emplace(fold(section), sections.size());
            sections.push_back(std::move(added));
        } else if (Key* k = const_cast<Key*>(find(section, key))) {
            const std::wstring_view line = lines[k->line];
            if (trim(line.substr(line.find(L'=') + 1)) == value) return false; // hand layout kept
            lines[k->line] = k->name + L"=" + value;
            k->value = readValue(value);
        } else {
            const size_t at = (s->keys.empty() ? s->header : s->keys.back().line) + 1;
            lines.insert(lines.begin() + long(at), key + L"=" + value);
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
};

namespace {

struct CacheEntry
{
    std::shared_ptr<const CIni::Doc> doc;
    Stamp stamp;
    // Written so recently that another change within the file system's timestamp granularity
    // could leave the stamp as it is: such a copy is not trusted and the file is read again.
    bool racy = false;
};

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

// 0 with the whole file (or nothing for a missing file), else the errno that stopped the read.
int readAll(const std::string& file, std::string& bytes, Stamp& stamp)
{
    bytes.clear();
    stamp = {};
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? 0 : errno;
    struct stat st{};
    if (::fstat(fd, &st) == 0) stamp = stampOf(st);
    int err = 0;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) err = errno;
        if (n <= 0) break;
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

// The file a save replaces: a symbolic link's target, so that the link itself is kept.
std::string saveTarget(const std::string& target)
{
    struct stat lst{};
    if (::lstat(target.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        if (char* real = ::realpath(target.c_str(), nullptr)) {
            std::string file = real;
            std::free(real);
            return file;
        }
    }
    return target;
}

void removeStaleTempsOf(const std::string& target)
{
    const fs::path path(saveTarget(target));
    removeStaleTemps(path.parent_path(), path.filename().string());
}

// Temporary file in the same directory, flushed, renamed over the target, directory flushed.
int atomicWrite(const std::string& target, const std::string& bytes)
{
    const std::string file = saveTarget(target);
    const fs::path path(file);
    const fs::path dir = path.parent_path();
    std::error_code ec;
    if (!dir.empty()) fs::create_directories(dir, ec);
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

CString resText(UINT id)
{
    CString s;
    LoadResString(id, s);
    return s;
}

std::wstring programBaseName()
{
    return fs::path(tellan::ModuleFileName()).stem().wstring();
}

} // namespace

CIni::CIni() : CIni(DefaultProfilePath()) {}

CIni::CIni(const wchar_t* path) : CIni(std::wstring(path ? path : L"")) {}

CIni::CIni(const std::wstring& path) : m_path(path), m_file(ToUtf8(path)) {}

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
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home) base = std::string(home) + "/.config";
    else base = "/tmp";
    return FromUtf8(base + "/tellan/system.ini");
}

void CIni::UseSystemFile()
{
    m_path = SystemProfilePath();
    m_file = ToUtf8(m_path);
    m_checkedNs = 0;
    m_doc.reset();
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
    const Stamp current = statFile(m_file);
    m_checkedNs = now;
    if (it != g_cache.end() && it->second.stamp == current && !it->second.racy) return serve(it->second.doc, true);
    std::shared_ptr<const Doc> fresh = load(m_file, stamp, err);
    if (err) { // unreadable now: serve defaults, remember nothing
        if (it != g_cache.end()) {
            g_cache.erase(it);
            ++g_generation;
        }
        return serve(fresh, false);
    }
    const bool racy = isRacy(stamp);
    g_cache[m_file] = {fresh, stamp, racy};
    ++g_generation;
    return serve(fresh, !racy);
}

template <class Change>
bool CIni::mutate(Change&& change)
{
    std::lock_guard writeLock(g_writeMutex);
    Stamp stamp;
    int err = 0;
    // Always start from the file as it is now, so that no other writer's change is lost; a file
    // that cannot be read is never replaced by one holding only this change.
    std::shared_ptr<Doc> next = load(m_file, stamp, err);
    if (err) {
        t_lastWriteError = err;
        return false;
    }
    if (!change(*next)) {
        removeStaleTempsOf(m_file); // a save that changes nothing still clears a dead writer's leftovers
        t_lastWriteError = 0;
        return true;
    }
    err = atomicWrite(m_file, next->encode());
    t_lastWriteError = err;
    std::lock_guard lock(g_cacheMutex);
    ++g_generation;
    if (err) {
        g_cache.erase(m_file);
        return false;
    }
    if (g_cacheEnabled) {
        const Stamp written = statFile(m_file);
        g_cache[m_file] = {next, written, isRacy(written)};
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
    const wchar_t* p = k->value.c_str();
    wchar_t* end = nullptr;
    errno = 0;
    long long v;
    const wchar_t* digits = p + ((*p == L'-' || *p == L'+') ? 1 : 0);
    if (digits[0] == L'0' && (digits[1] == L'x' || digits[1] == L'X')) {
        v = (long long)std::wcstoull(digits + 2, &end, 16);
        if (*p == L'-') v = -v;
        if (end == digits + 2) end = const_cast<wchar_t*>(p);
    } else {
        v = std::wcstoll(p, &end, 10);
    }
    if (end == p) return int(def); // no number there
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
    if (section.empty() || key.empty() || m_file.empty()) return false;
    // A name that the file could not give back is refused rather than written as another line.
    if (section.find_first_of(L"]\r\n") != std::wstring::npos || key.find_first_of(L"=\r\n") != std::wstring::npos ||
        key[0] == L';' || key[0] == L'#' || key[0] == L'[')
        return false;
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

bool CIni::Erase()
{
    if (m_file.empty()) return false;
    return mutate([](Doc& d) {
        if (d.lines.empty()) return false;
        d.lines.clear();
        d.finalNewline = false;
        d.encoding = Encoding::Utf8; // no byte-order mark left behind
        d.reindex();
        return true;
    });
}
