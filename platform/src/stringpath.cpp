#include "platform/stringpath.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/kernel.h"
#include "text_codec.h"

namespace fs = std::filesystem;

std::string ToUtf8(const std::wstring& w)
{
    return tellan::detail::encodeNameBytes(w);
}

std::wstring FromUtf8(const std::string& s)
{
    return tellan::detail::decodeNameBytes(s);
}

namespace {
// std::filesystem converts wide names as strict UTF-8 (and throws on a name that is not);
// every conversion here goes through the byte-exact pair above instead.
fs::path toPath(const std::wstring& w)
{
    return fs::path(ToUtf8(w));
}

std::wstring fromPath(const fs::path& p)
{
    return FromUtf8(p.native());
}
} // namespace

namespace {
std::mutex g_dirMutex;
std::wstring g_programDir; // set by SetProgramDir (command line)
std::atomic<bool> g_programDirSet{false}; // spares the lock until SetProgramDir is called
} // namespace

void CStringPath::SetProgramDir(const std::wstring& dir)
{
    std::lock_guard lock(g_dirMutex);
    g_programDir = dir;
    g_programDirSet.store(true, std::memory_order_release);
}

bool CStringPath::SeedDirectory(const std::wstring& shipped, const std::wstring& dir)
{
    std::error_code ec;
    bool ok = true;
    for (const fs::path& sub : {fs::path(), fs::path("lang")}) {
        const fs::path from = toPath(shipped) / sub, to = toPath(dir) / sub;
        if (!fs::is_directory(from, ec)) continue;
        fs::create_directories(to, ec);
        for (const auto& entry : fs::directory_iterator(from, ec)) {
            const fs::path ext = entry.path().extension();
            if (!entry.is_regular_file(ec) || (ext != ".ini" && ext != ".bld")) continue;
            const fs::path target = to / entry.path().filename();
            if (fs::exists(target, ec)) continue; // the user's own copy wins
            ok = tellan::CopyFile(fromPath(entry.path()), fromPath(target), true) && ok;
        }
    }
    return ok;
}

tellan::ProgramPlacement tellan::placeProgramDir(const std::wstring& exeDirName)
{
    const fs::path exeDir = toPath(exeDirName);
    fs::path user;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) user = fs::path(xdg) / "tellan";
    else if (const char* home = std::getenv("HOME"); home && *home) user = fs::path(home) / ".local/share/tellan";
    std::error_code ec;
    // An installed program keeps its shipped files apart, in share/tellan: they are templates,
    // and the user's own copies live in the data directory even where the prefix is writable.
    const fs::path shipped = (exeDir / TELLAN_SHARE_FROM_BIN).lexically_normal();
    if (!exeDir.empty() && fs::is_directory(shipped, ec)) {
        if (user.empty()) return {fromPath(shipped), {}}; // read-only use of the templates
        return {fromPath(user), fromPath(shipped)};
    }
    if (exeDir.empty() || ::access(exeDir.c_str(), W_OK) == 0 || user.empty()) return {fromPath(exeDir), {}};
    // A copy that cannot write beside itself: the shipped files beside the executable seed it.
    return {fromPath(user), fromPath(exeDir)};
}

const CString& CStringPath::ProgramDirRef()
{
    struct Last
    {
        CString dir;
        bool fromEnv = false;  // dir was converted from TELLAN_PROGRAM_DIR
        std::string env;       // its value then
    };
    thread_local Last last; // one per-thread object: each costs a look-up in a shared library
    if (g_programDirSet.load(std::memory_order_acquire)) {
        std::lock_guard lock(g_dirMutex);
        if (!g_programDir.empty()) {
            if (last.dir != g_programDir) last.dir = g_programDir;
            last.fromEnv = false;
            return last.dir;
        }
    }
    if (const char* env = std::getenv("TELLAN_PROGRAM_DIR"); env && *env) {
        // Converted once while it stays the same: every path made asks for it.
        if (!last.fromEnv || last.env != env) {
            last.env = env;
            last.dir = FromUtf8(last.env);
            last.fromEnv = true;
        }
        return last.dir;
    }
    // The executable does not move: placed (and seeded) once, not at every path made.
    static const tellan::ProgramPlacement placement = [] {
        tellan::ProgramPlacement p = tellan::placeProgramDir(fromPath(toPath(tellan::ModuleFileName()).parent_path()));
        if (!p.seedFrom.empty()) SeedDirectory(p.seedFrom, p.dir);
        return p;
    }();
    if (last.dir != placement.dir) last.dir = placement.dir;
    last.fromEnv = false;
    return last.dir;
}

CString CStringPath::ProgramDir()
{
    return ProgramDirRef();
}

CStringPath::CStringPath() : m_dir(ProgramDirRef()) {}

const CString& CStringPath::FromFile(const wchar_t* filePath)
{
    m_dir = fromPath(toPath(filePath ? filePath : L"").parent_path());
    return m_dir;
}

const CString& CStringPath::SetCurrentDir()
{
    std::error_code ec;
    fs::current_path(toPath(m_dir), ec); // a failure leaves the current directory
    return m_dir;
}

// ext is given without its dot: directory "/a/b", name "x" and ext "ini" give "/a/b/x.ini". An
// empty directory adds no slash, so the name stays relative.
CString& CStringPath::BuildFileName(CString& out, const wchar_t* name, const wchar_t* ext) const
{
    out = m_dir;
    if (!out.empty() && out.back() != L'/') out.push_back(L'/');
    out += name ? name : L"";
    if (ext && *ext) {
        out.push_back(L'.');
        out += ext;
    }
    return out;
}

bool FileExist(const wchar_t* path)
{
    if (!path || !*path) return false;
    struct stat st{};
    // stat follows symbolic links, so a link counts by its target. Directories are refused, as is
    // a path that cannot be examined.
    return ::stat(ToUtf8(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}
