#include "platform/stringpath.h"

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
    return tellan::detail::encodeUtf8(w);
}

std::wstring FromUtf8(const std::string& s)
{
    std::wstring w;
    if (!tellan::detail::decodeUtf8(s, w)) {
        // Not UTF-8: keep every byte readable rather than fail.
        w.clear();
        for (unsigned char c : s) w.push_back(tellan::detail::cp1252ToWide(c));
    }
    return w;
}

namespace {
std::mutex g_dirMutex;
std::wstring g_programDir; // set by SetProgramDir (command line)
} // namespace

void CStringPath::SetProgramDir(const std::wstring& dir)
{
    std::lock_guard lock(g_dirMutex);
    g_programDir = dir;
}

CString CStringPath::ProgramDir()
{
    {
        std::lock_guard lock(g_dirMutex);
        if (!g_programDir.empty()) return g_programDir;
    }
    if (const char* env = std::getenv("TELLAN_PROGRAM_DIR"); env && *env) return FromUtf8(env);
    return fs::path(tellan::ModuleFileName()).parent_path().wstring();
}

CStringPath::CStringPath() : m_dir(ProgramDir()) {}

const CString& CStringPath::FromFile(const wchar_t* filePath)
{
    m_dir = fs::path(filePath ? filePath : L"").parent_path().wstring();
    return m_dir;
}

const CString& CStringPath::SetCurrentDir()
{
    std::error_code ec;
    fs::current_path(fs::path(m_dir.c_str()), ec); // a failure leaves the current directory
    return m_dir;
}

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
    return ::stat(ToUtf8(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}
