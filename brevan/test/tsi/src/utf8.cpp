#include "utf8.h"

#include <cstdint>

namespace tellan::tsi::detail {

std::string ToUtf8(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size());
    for (wchar_t wc : text) {
        auto c = std::uint32_t(wc);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (c >> 18)));
            out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

namespace {

// The code point at bytes[i] and its length; 0 when the sequence there is malformed.
std::size_t decode(std::string_view bytes, std::size_t i, std::uint32_t& c)
{
    const auto b = std::uint8_t(bytes[i]);
    std::size_t n;
    std::uint32_t min;
    if (b < 0x80) {
        c = b;
        return 1;
    } else if ((b & 0xE0) == 0xC0) {
        n = 1, c = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        n = 2, c = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        n = 3, c = b & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + n >= bytes.size()) return 0;
    for (std::size_t k = 1; k <= n; ++k) {
        const auto t = std::uint8_t(bytes[i + k]);
        if ((t & 0xC0) != 0x80) return 0;
        c = (c << 6) | (t & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return n + 1;
}

} // namespace

bool IsUtf8(std::string_view bytes)
{
    std::uint32_t c;
    for (std::size_t i = 0, n; i < bytes.size(); i += n)
        if ((n = decode(bytes, i, c)) == 0) return false;
    return true;
}

std::wstring FromUtf8(std::string_view bytes)
{
    std::wstring out;
    out.reserve(bytes.size());
    std::uint32_t c;
    for (std::size_t i = 0, n; i < bytes.size(); i += n) {
        n = decode(bytes, i, c);
        if (n == 0) c = 0xFFFD, n = 1;
        out.push_back(wchar_t(c));
    }
    return out;
}

} // namespace tellan::tsi::detail
