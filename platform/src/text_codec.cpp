/*
 * Converts text between wide strings, which hold one code point per wchar_t, and Windows-1252,
 * UTF-8 and UTF-16LE. Malformed input is treated in three ways: decodeUtf8 and the Exact encoders
 * return false, the plain UTF encoders and decodeUtf16le put U+FFFD in its place, and the
 * NameBytes pair carries invalid bytes through unchanged. The UTF-8 decoders share utf8Sequence
 * for validation and the encoders share putUtf8, which relies on its callers to filter code
 * points.
 */
#include "text_codec.h"

#include <cstdint>

namespace tellan::detail {

namespace {
// 0x80..0x9F of Windows-1252.
constexpr wchar_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
} // namespace

wchar_t cp1252ToWide(unsigned char c)
{
    return (c >= 0x80 && c < 0xA0) ? kHigh[c - 0x80] : wchar_t(c);
}

// Gives 0 for a character outside the code page, such as U+0085, and also for the null character,
// so the result alone cannot tell them apart.
int wideToCp1252(wchar_t ch)
{
    if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF)) return int(ch);
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == ch) return 0x80 + i;
    return 0;
}

namespace {

// Length of the valid UTF-8 sequence at p (and its code point), 0 when none starts there.
int utf8Sequence(const unsigned char* p, const unsigned char* end, unsigned& cp)
{
    // Reads a byte at once, so p must be before end. cp is meaningful only when the result is not
    // 0.
    const unsigned c = *p;
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    int extra;
    unsigned min;
    // min is the smallest value that needs this length, so overlong forms fail below: C0 80
    // decodes to 0, under 0x80. E2 82 AC passes, going from 0x2 to 0x82 to 0x20AC.
    if ((c & 0xE0) == 0xC0) { extra = 1; cp = c & 0x1F; min = 0x80; }
    else if ((c & 0xF0) == 0xE0) { extra = 2; cp = c & 0x0F; min = 0x800; }
    else if ((c & 0xF8) == 0xF0) { extra = 3; cp = c & 0x07; min = 0x10000; }
    else return 0;
    // The sequence is cut off by the end of the input: E2 82 alone leaves two bytes where three
    // are needed.
    if (end - p <= extra) return 0;
    for (int i = 1; i <= extra; ++i) {
        const unsigned cc = p[i];
        if ((cc & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (cc & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return extra + 1;
}

void putUtf8(std::string& out, std::uint32_t cp)
{
    if (cp < 0x80) out.push_back(char(cp));
    else if (cp < 0x800) {
        out.push_back(char(0xC0 | (cp >> 6)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(char(0xE0 | (cp >> 12)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (cp >> 18)));
        out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}

bool isSurrogate(std::uint32_t cp)
{
    return cp >= 0xD800 && cp <= 0xDFFF;
}

// Gives 0xDC80 to 0xDCFF, surrogate values that utf8Sequence rejects, so an escaped byte cannot be
// mistaken for a decoded character.
constexpr std::uint32_t kEscapedByte = 0xDC00; // + the byte, 0x80..0xFF

} // namespace

bool decodeUtf8(std::string_view in, std::wstring& out)
{
    // Never more characters than bytes: write into place, trim at the end.
    out.resize(in.size());
    wchar_t* w = out.data();
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    const auto* end = p + in.size();
    while (p < end) {
        if (*p < 0x80) {
            *w++ = wchar_t(*p++);
            continue;
        }
        unsigned cp = 0;
        const int n = utf8Sequence(p, end, cp);
        // On failure out keeps its full input length and a partly written content, so it must not
        // be used.
        if (!n) return false;
        *w++ = wchar_t(cp);
        p += n;
    }
    out.resize(size_t(w - out.data()));
    return true;
}

std::string encodeUtf8(std::wstring_view in)
{
    std::string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        // Runs of plain ASCII go in one append.
        size_t j = i;
        while (j < in.size() && std::uint32_t(in[j]) < 0x80) ++j;
        if (j > i) {
            const size_t at = out.size();
            out.resize(at + (j - i));
            for (size_t k = i; k < j; ++k) out[at + (k - i)] = char(in[k]);
            i = j;
            // The run reached the end; without this the next line would read past the input.
            if (i == in.size()) break;
        }
        auto cp = static_cast<std::uint32_t>(in[i]);
        // Escaped name bytes are surrogates too and would be lost here, which is why names go
        // through encodeNameBytes.
        if (cp > 0x10FFFF || isSurrogate(cp)) cp = 0xFFFD;
        putUtf8(out, cp);
    }
    return out;
}

bool encodeUtf8Exact(std::wstring_view in, std::string& out)
{
    out.clear();
    out.reserve(in.size());
    for (wchar_t wc : in) {
        const auto cp = static_cast<std::uint32_t>(wc);
        // Leaves the part converted so far in out.
        if (cp > 0x10FFFF || isSurrogate(cp)) return false;
        putUtf8(out, cp);
    }
    return true;
}

std::wstring decodeNameBytes(std::string_view in)
{
    std::wstring out;
    out.reserve(in.size());
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    const auto* end = p + in.size();
    while (p < end) {
        if (*p < 0x80) {
            out.push_back(wchar_t(*p++));
            continue;
        }
        unsigned cp = 0;
        if (const int n = utf8Sequence(p, end, cp)) {
            out.push_back(wchar_t(cp));
            p += n;
        } else {
            // Only one byte is escaped before decoding resumes, so later characters survive: 61 E9
            // 62 becomes 'a', 0xDCE9, 'b', and encodeNameBytes restores the same three bytes.
            out.push_back(wchar_t(kEscapedByte + *p++));
        }
    }
    return out;
}

std::string encodeNameBytes(std::wstring_view in)
{
    std::string out(in.size(), '\0');
    // Plain ASCII, the usual name, in one pass.
    size_t ascii = 0;
    while (ascii < in.size() && static_cast<std::uint32_t>(in[ascii]) < 0x80) {
        out[ascii] = char(in[ascii]);
        ++ascii;
    }
    out.resize(ascii);
    for (wchar_t wc : in.substr(ascii)) {
        auto cp = static_cast<std::uint32_t>(wc);
        // Only the values decodeNameBytes can produce are turned back into bytes; 0xDC00 to 0xDC7F
        // become U+FFFD like other surrogates.
        if (cp >= kEscapedByte + 0x80 && cp <= kEscapedByte + 0xFF) {
            out.push_back(char(cp - kEscapedByte));
            continue;
        }
        if (cp > 0x10FFFF || isSurrogate(cp)) cp = 0xFFFD;
        putUtf8(out, cp);
    }
    return out;
}

std::wstring decodeUtf16le(std::string_view in)
{
    std::wstring out;
    out.reserve(in.size() / 2);
    // An odd last byte is ignored. A byte order mark is not stripped but comes out as U+FEFF.
    for (size_t i = 0; i + 1 < in.size(); i += 2) {
        unsigned u = unsigned(static_cast<unsigned char>(in[i])) |
                     (unsigned(static_cast<unsigned char>(in[i + 1])) << 8);
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < in.size()) {
            unsigned lo = unsigned(static_cast<unsigned char>(in[i + 2])) |
                          (unsigned(static_cast<unsigned char>(in[i + 3])) << 8);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra step of 2 skips
                // the low half; a high half without one is replaced alone and the next unit is
                // read on its own.
                out.push_back(wchar_t(0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00)));
                i += 2;
                continue;
            }
        }
        out.push_back((u >= 0xD800 && u <= 0xDFFF) ? wchar_t(0xFFFD) : wchar_t(u));
    }
    return out;
}

bool encodeUtf16leExact(std::wstring_view in, std::string& out)
{
    // Everything is checked before out is written, so a refusal leaves out unchanged, unlike
    // encodeUtf8Exact.
    for (wchar_t wc : in) {
        const auto cp = static_cast<std::uint32_t>(wc);
        if (cp > 0x10FFFF || isSurrogate(cp)) return false;
    }
    out = encodeUtf16le(in);
    return true;
}

std::string encodeUtf16le(std::wstring_view in)
{
    std::string out;
    out.reserve(in.size() * 2);
    auto put = [&out](unsigned u) {
        out.push_back(char(u & 0xFF));
        out.push_back(char((u >> 8) & 0xFF));
    };
    for (wchar_t wc : in) {
        auto cp = static_cast<std::uint32_t>(wc);
        if (cp >= 0x10000 && cp <= 0x10FFFF) {
            // The 20 bits left are split into two tens: 0x1F600 leaves 0xF600, giving 0xD83D and
            // 0xDE00, stored as 3D D8 00 DE.
            cp -= 0x10000;
            put(0xD800 + (cp >> 10));
            put(0xDC00 + (cp & 0x3FF));
        } else {
            put((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0xFFFF ? 0xFFFD : cp);
        }
    }
    return out;
}

} // namespace tellan::detail
