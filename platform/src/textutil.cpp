#include "platform/textutil.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "text_codec.h"

namespace {
// 10^0 .. 10^15, each exact in a double (as std::pow gives them, without its cost).
constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
} // namespace

double utlRound(double value, int decimals)
{
    if (!std::isfinite(value)) return value;
    decimals = std::clamp(decimals, 0, 15);
    const double scale = kPowersOfTen[decimals];
    const double scaled = value * scale;
    if (std::fabs(scaled) >= 9.0e15) return value; // beyond double's integer precision already
    return std::round(scaled) / scale;
}

CString& utlDtoa(CString& out, double value, int intDigits, int decimals, int /*flags*/)
{
    decimals = std::clamp(decimals, 0, 15);
    if (!std::isfinite(value)) {
        out = std::isnan(value) ? L"nan" : (value > 0 ? L"inf" : L"-inf");
        return out;
    }
    if (intDigits > 0) {
        // A value wider than its integer digits gives up decimals, never integer digits.
        const double whole = std::fabs(utlRound(value, decimals));
        const int needed = whole < 1.0 ? 1 : int(std::floor(std::log10(whole))) + 1;
        if (needed > intDigits) decimals = std::max(0, decimals - (needed - intDigits));
    }
    value = utlRound(value, decimals);
    if (value == 0.0) value = 0.0; // no "-0"
    // The digits of printf's "%.*f", without its locale and stream machinery.
    char buf[400];
    const auto end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals).ptr;
    out.assign(buf, end);
    return out;
}

double pi_greco()
{
    return 3.14159265358979323846;
}

CString& S2U(CString& out, const char* text)
{
    out.clear();
    if (!text) return out;
    const size_t n = std::strlen(text);
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) out.push_back(tellan::detail::cp1252ToWide(static_cast<unsigned char>(text[i])));
    return out;
}

CString S2U(const char* text)
{
    CString s;
    S2U(s, text);
    return s;
}

char U2C(wchar_t ch)
{
    const int b = tellan::detail::wideToCp1252(ch);
    // Zero means "no such byte" except for the null character itself, which passes through
    // unchanged.
    return (b == 0 && ch != 0) ? '?' : char(b);
}

// size counts the terminator, so at most size - 1 characters are copied: "abcde" into size 4 gives
// "abc". Null text gives an empty string.
char* U2S(char* buf, const wchar_t* text, int size)
{
    if (!buf || size <= 0) return buf;
    int i = 0;
    if (text)
        for (; i < size - 1 && text[i]; ++i) buf[i] = U2C(text[i]);
    buf[i] = 0;
    return buf;
}

std::string U2S(const std::wstring& text)
{
    std::string s;
    s.reserve(text.size());
    for (wchar_t c : text) s.push_back(U2C(c));
    return s;
}

namespace {
std::atomic<CCurs::Hook> g_cursorHook{nullptr};
std::atomic<int> g_cursorDepth{0};
} // namespace

CCurs::CCurs(int kind) : m_kind(kind)
{
    // fetch_add returns the depth before the increase, so zero marks the outermost scope. The
    // destructor mirrors this by looking for a former depth of 1.
    if (g_cursorDepth.fetch_add(1) == 0)
        if (auto hook = g_cursorHook.load()) hook(true);
}

CCurs::~CCurs()
{
    if (g_cursorDepth.fetch_sub(1) == 1)
        if (auto hook = g_cursorHook.load()) hook(false);
}

void CCurs::SetHook(Hook hook)
{
    g_cursorHook = hook;
}

int CCurs::Depth()
{
    return g_cursorDepth.load();
}
