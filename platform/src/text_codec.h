// Byte <-> wide text codecs shared by the profile files and the text utilities.
#pragma once

#include <string>
#include <string_view>

namespace tellan::detail {

// Windows-1252.  Undefined bytes (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 controls, as
// Windows does, so that every byte survives a round trip.
wchar_t cp1252ToWide(unsigned char c);
// 0 when the character has no 1252 byte.
int wideToCp1252(wchar_t ch);

// Strict UTF-8 decoding: false on any malformed sequence (so that the caller can fall back).
bool decodeUtf8(std::string_view in, std::wstring& out);
std::string encodeUtf8(std::wstring_view in);
std::wstring decodeUtf16le(std::string_view in);
std::string encodeUtf16le(std::wstring_view in);

// Encoders that refuse what the encoding cannot hold (a lone surrogate, a value above U+10FFFF)
// instead of writing U+FFFD: false, and `out` is unspecified.
bool encodeUtf8Exact(std::wstring_view in, std::string& out);
bool encodeUtf16leExact(std::wstring_view in, std::string& out);

// File names are bytes.  Each byte that is not part of valid UTF-8 becomes U+DC80..U+DCFF (a lone
// surrogate, which valid UTF-8 never yields) and goes back to the same byte, so that any name
// the system gives reaches the same file again.
std::wstring decodeNameBytes(std::string_view in);
std::string encodeNameBytes(std::wstring_view in);

} // namespace tellan::detail
