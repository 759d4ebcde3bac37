/*
 * Implements the string and rectangle classes on top of the standard wide string and plain
 * coordinates. Formatting first rewrites the format into the C library's conventions, then prints
 * into a growing buffer. The substring and search functions take signed positions and turn
 * out-of-range values into clamped ranges or -1 instead of exceptions. The rectangle operations
 * report through their result whether anything is left.
 */
#include "platform/wintypes.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "platform/multires.h"

namespace {
// The framework's wide formats read %s and %c as wide text and %S and %C as 8-bit text; the C
// library's wide printf reads %s and %c as 8-bit.  Rewrites the first form into the second.
std::wstring cFormat(const wchar_t* fmt)
{
    std::wstring out;
    for (const wchar_t* p = fmt; *p; ++p) {
        out.push_back(*p);
        if (*p != L'%') continue;
        if (p[1] == L'%') {
            // Takes both percent signs at once, so the second cannot start a conversion of its
            // own.
            out.push_back(*++p);
            continue;
        }
        while (p[1] && std::wcschr(L"-+ #0123456789.*'", p[1])) out.push_back(*++p);
        // Held back until the conversion is known: numbers keep their length prefix, while text
        // conversions get a new one.
        std::wstring length;
        while (p[1] && std::wcschr(L"hlLqjztw", p[1])) length.push_back(*++p);
        const wchar_t conv = p[1];
        if (!conv) break;
        ++p;
        const bool text = conv == L's' || conv == L'c' || conv == L'S' || conv == L'C';
        if (!text) {
            out += length;
            out.push_back(conv);
            continue;
        }
        // An h always means 8-bit text, and a bare S or C does too. So "%-5s" becomes "%-5ls",
        // "%S" and "%hs" become "%s", and "%08lX" stays as it is.
        const bool narrow = length.find(L'h') != std::wstring::npos ||
                            (length.empty() && (conv == L'S' || conv == L'C'));
        if (!narrow) out.push_back(L'l');
        out.push_back(wchar_t(std::towlower(conv)));
    }
    return out;
}
} // namespace

void CString::Format(const wchar_t* fmtText, ...)
{
    if (!fmtText) {
        clear();
        return;
    }
    const std::wstring converted = cFormat(fmtText);
    const wchar_t* fmt = converted.c_str();
    std::vector<wchar_t> buf(256);
    for (;;) {
        // Each attempt needs a fresh argument list, since vswprintf uses up the one it is given.
        va_list ap;
        va_start(ap, fmtText);
        int n = std::vswprintf(buf.data(), buf.size(), fmt, ap);
        va_end(ap);
        // vswprintf reports -1 both for a short buffer and for a bad format: grow up to a limit.
        if (n >= 0 && size_t(n) < buf.size()) {
            // The string changes only after formatting is done, so an argument may point into this
            // very string.
            assign(buf.data(), size_t(n));
            return;
        }
        // The size grows fourfold from 256 and reaches this limit exactly; a result that still
        // fails there leaves the string empty.
        if (buf.size() >= (1u << 20)) {
            clear();
            return;
        }
        buf.resize(buf.size() * 4);
    }
}

bool CString::LoadString(UINT id)
{
    return LoadResString(id, *this);
}

CString CString::Left(int n) const
{
    // Clamping makes a negative count give an empty string and one past the end give the whole
    // string.
    return substr(0, size_t(std::clamp(n, 0, GetLength())));
}

CString CString::Right(int n) const
{
    n = std::clamp(n, 0, GetLength());
    return substr(size() - size_t(n));
}

CString CString::Mid(int first, int n) const
{
    first = std::clamp(first, 0, GetLength());
    // A negative count means "up to the end". A count that is too large is cut by substr, and a
    // start past the end gives an empty string.
    if (n < 0) return substr(size_t(first));
    return substr(size_t(first), size_t(n));
}

int CString::Find(const wchar_t* what, int start) const
{
    // A start equal to the length is allowed: it finds nothing, except that an empty search text
    // matches there.
    if (start < 0 || start > GetLength()) return -1;
    auto pos = find(what, size_t(start));
    return pos == npos ? -1 : int(pos);
}

int CString::Find(wchar_t ch, int start) const
{
    if (start < 0 || start > GetLength()) return -1;
    auto pos = find(ch, size_t(start));
    return pos == npos ? -1 : int(pos);
}

CString& CString::TrimLeft()
{
    size_t i = 0;
    while (i < size() && std::iswspace((*this)[i])) ++i;
    erase(0, i);
    return *this;
}

CString& CString::TrimRight()
{
    size_t n = size();
    while (n > 0 && std::iswspace((*this)[n - 1])) --n;
    resize(n);
    return *this;
}

CString& CString::Trim()
{
    // Trimming the right end first leaves fewer characters to move when the left is erased.
    return TrimRight().TrimLeft();
}

CString& CString::MakeUpper()
{
    for (auto& c : *this) c = wchar_t(std::towupper(c));
    return *this;
}

CString& CString::MakeLower()
{
    for (auto& c : *this) c = wchar_t(std::towlower(c));
    return *this;
}

int CString::Replace(const wchar_t* from, const wchar_t* to)
{
    // Copies, because from or to may point into the string that is about to change.
    std::wstring f(from ? from : L""), t(to ? to : L"");
    if (f.empty()) return 0;
    int count = 0;
    // The search resumes after the inserted text, so a replacement containing the searched text is
    // not matched again: "a" to "aa" turns "aba" into "aabaa" with a count of 2.
    for (size_t pos = find(f); pos != npos; pos = find(f, pos + t.size())) {
        replace(pos, f.size(), t);
        ++count;
    }
    return count;
}

int CString::CompareNoCase(const wchar_t* other) const
{
    return wcscasecmp(c_str(), other ? other : L"");
}

bool CRect::IntersectRect(const CRect& a, const CRect& b)
{
    // Built apart from *this, which may be a or b. Spans 0 to 10 and 5 to 20 meet in 5 to 10; for
    // disjoint ones the larger start passes the smaller end.
    CRect r(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom));
    if (r.IsRectEmpty()) {
        SetRectEmpty();
        return false;
    }
    *this = r;
    return true;
}

bool CRect::UnionRect(const CRect& a, const CRect& b)
{
    // An empty rectangle adds nothing to the union; otherwise its coordinates, such as zeros,
    // would stretch the result toward them.
    if (a.IsRectEmpty()) *this = b;
    else if (b.IsRectEmpty()) *this = a;
    else
        *this = CRect(std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                      std::max(a.bottom, b.bottom));
    if (IsRectEmpty()) {
        SetRectEmpty();
        return false;
    }
    return true;
}
