// UTF-8 of the service password: the dialog's wide text and the command line's bytes must give
// the same bytes to hash.
#pragma once

#include <string>
#include <string_view>

namespace tellan::tsi::detail {

// wchar_t holds one code point; one that is no Unicode scalar value becomes U+FFFD.
std::string ToUtf8(std::wstring_view text);
// Well-formed UTF-8: no overlong forms, surrogates or values above U+10FFFF.
bool IsUtf8(std::string_view bytes);
// The code points of well-formed UTF-8 (IsUtf8); a malformed sequence becomes U+FFFD.
std::wstring FromUtf8(std::string_view bytes);

} // namespace tellan::tsi::detail
