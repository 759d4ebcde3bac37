// Device parameter codes by number or by name.  The names are those of brevan/params.h in
// lower case with dashes (PAR_TIMER_RATE is "timer-rate"); a signal's sub-parameter is
// "<signal>.<sub>" with the signal by name or number ("o2.gain-exp", "13.gain-exp").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tellan::cli {

// Codes from 0x2000 up are records and commands, not parameters.
inline constexpr unsigned kParamCodeLimit = 0x2000;

struct NamedCode
{
    std::string_view name;
    std::uint16_t code;
};

// Every named direct parameter (codes from 2048), in code order.
const std::vector<NamedCode>& directParameters();

// A code: decimal, 0x hexadecimal or a name (case-insensitive).  Empty, and *error set, when the
// text names no parameter.
std::optional<std::uint16_t> parseParamCode(std::string_view text, std::string* error = nullptr);
// A value: 0 to 65535 (decimal or 0x hexadecimal) or -32768 to -1 (stored as two's complement).
std::optional<std::uint16_t> parseParamValue(std::string_view text, std::string* error = nullptr);
// A signal code 0 to 31, by number or by name ("o2", "turbine").
std::optional<unsigned> parseSignalCode(std::string_view text, std::string* error = nullptr);
// The canonical name of a code: its name when it has one, else its decimal number.
std::string paramName(std::uint16_t code);

} // namespace tellan::cli
