#include "library.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cwctype>
#include <mutex>
#include <string>

#include "platform/stringpath.h"

namespace brevan {

CString LibFilePath(UINT id)
{
    LibraryResources res;
    CString name;
    if (!LoadResString(id, name) || name.IsEmpty()) return {};
    CStringPath path;
    {
        // The program directory becomes the current directory; a change of directory costs a
        // system call, which the per-sample look-ups would pay twice, so it is made only when
        // the program directory is not the one this library made current last.
        static std::mutex mutex;
        static CString current;
        std::lock_guard lock(mutex);
        if (current != path.GetDir()) {
            path.SetCurrentDir();
            current = path.GetDir();
        }
    }
    CString full;
    path.BuildFileName(full, name.c_str());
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
