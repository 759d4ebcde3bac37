#include "library.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cwchar>
#include <cwctype>
#include <filesystem>
#include <mutex>
#include <string>

#include <unistd.h>

#include "platform/stringpath.h"

namespace brevan {

CString LibFilePath(UINT id)
{
    // Straight from the library's own table: the same text as under its resources, without
    // switching to them on the per-sample path.
    const wchar_t* name = FindResString(brevanResModule(), id);
    if (!name || !*name) return {};
    const CString& dir = CStringPath::ProgramDirRef();
    {
        // Every path made makes the program directory the current directory.  Changing it is
        // the dearest system call of a per-sample look-up, so it is skipped while the current
        // directory is still the one this library made current last: asking for it is cheaper,
        // and a host that changed it in between gets it back.
        static std::mutex mutex;
        static CString madeDir;   // the program directory made current last
        static std::string made;  // the current directory as the system named it then; empty: not made
        std::lock_guard lock(mutex);
        char cwd[PATH_MAX];
        if (madeDir != dir || made.empty() || !::getcwd(cwd, sizeof cwd) || made != cwd) {
            CStringPath path;
            path.SetCurrentDir();
            madeDir = path.GetDir();
            std::error_code ec;
            const bool there = ::getcwd(cwd, sizeof cwd) && std::filesystem::equivalent(cwd, ToUtf8(madeDir), ec);
            made = there ? cwd : "";
        }
    }
    // As CStringPath::BuildFileName, in one allocation.
    const size_t nameLen = std::wcslen(name);
    CString full;
    full.reserve(dir.size() + 1 + nameLen);
    full = dir;
    if (!full.empty() && full.back() != L'/') full.push_back(L'/');
    full.append(name, nameLen);
    return full;
}

namespace {

// The ASCII prefix of text that can belong to a number, blanks skipped.
std::string numberPrefix(const CString& text)
{
    size_t i = 0;
    while (i < text.size() && std::iswspace(text[i])) ++i;
    std::string out;
    for (; i < text.size() && out.size() < 64; ++i) {
        const wchar_t c = text[i];
        if (c > 0x7F) break;
        out.push_back(char(c));
    }
    return out;
}

} // namespace

int ParseInt(const CString& text)
{
    std::string s = numberPrefix(text);
    const char* p = s.data();
    const char* end = p + s.size();
    if (p != end && *p == '+') ++p;
    long long v = 0;
    if (std::from_chars(p, end, v).ec != std::errc{}) {
        // Too many digits for 64 bits: saturate; no digits: 0.
        const bool neg = p != end && *p == '-';
        const char* d = p + (neg ? 1 : 0);
        if (d == end || !std::isdigit(static_cast<unsigned char>(*d))) return 0;
        return neg ? INT_MIN : INT_MAX;
    }
    return int(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

double ParseDouble(const CString& text)
{
    std::string s = numberPrefix(text);
    const char* p = s.data();
    const char* end = p + s.size();
    if (p != end && *p == '+') ++p;
    double v = 0.0;
    if (std::from_chars(p, end, v, std::chars_format::general).ec != std::errc{}) return 0.0;
    return v;
}

namespace detail {

bool& PeekBusy()
{
    static bool busy = false;
    return busy;
}

bool& QueryBusy()
{
    static bool busy = false;
    return busy;
}

} // namespace detail

} // namespace brevan
