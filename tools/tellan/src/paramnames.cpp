/*
 * Translates between the text a user types for parameters, signals and values and the numeric
 * codes the device uses. A parameter can be written as a number, as signal.sub-parameter or as a
 * direct name, and parseParamCode picks the form by the first character and the presence of a dot.
 * paramName goes the other way over the same tables. The parse functions return an empty optional
 * on bad input and store a message if the caller passed an error pointer.
 */
#include "tellan/paramnames.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "brevan/params.h"
#include "link/records.h"

namespace tellan::cli {

namespace {

constexpr unsigned kMaxSignal = 31;   // the device streams and configures signals 0 to 31

// Built once at program start, so the reference that directParameters hands out stays valid until
// exit. Callers see the entries in code order, whatever the order typed here.
const std::vector<NamedCode> kDirect = [] {
    std::vector<NamedCode> v = {
        {"timer-rate", PAR_TIMER_RATE},
        {"turbine-type", PAR_TURBINE_TYPE},
        {"turbine-step", PAR_TURBINE_STEP},
        {"turbine-gain-exp", PAR_TURBINE_GAIN_EXP},
        {"turbine-gain-ins", PAR_TURBINE_GAIN_INS},
        {"turbine18-gain-exp", PAR_TURBINE18_GAIN_EXP},
        {"turbine18-gain-ins", PAR_TURBINE18_GAIN_INS},
        {"vantix-gain-exp", PAR_VANTIX_GAIN_EXP},
        {"vantix-gain-ins", PAR_VANTIX_GAIN_INS},
        {"syringe", PAR_SYRINGE},
        {"co-trimmer", PAR_CO_TRIMMER},
        {"ch4-trimmer", PAR_CH4_TRIMMER},
        {"co-trimmer-zero", PAR_CO_TRIMMER_ZERO},
        {"ch4-trimmer-zero", PAR_CH4_TRIMMER_ZERO},
        {"analyzer-pressure-dlco", PAR_ANALYZER_PRESSURE_DLCO},
        {"analyzer-pressure-ergo-frc", PAR_ANALYZER_PRESSURE_ERGO_FRC},
        {"soglia-inex", PAR_SOGLIA_INEX},
        {"analyzer-pressure", PAR_ANALYZER_PRESSURE},
        {"fill-time", PAR_FILL_TIME},
        {"purge-time", PAR_PURGE_TIME},
        {"o2-trimmer", PAR_O2_TRIMMER},
        {"o2-trimmer-zero", PAR_O2_TRIMMER_ZERO},
        {"co2-trimmer", PAR_CO2_TRIMMER},
        {"co2-trimmer-zero", PAR_CO2_TRIMMER_ZERO},
        {"operating-selection", PAR_OPERATING_SELECTION},
        {"o2-range", PAR_O2_RANGE},
        {"mode-group-b", PAR_MODE_GROUP_B},
        {"mode-group-c", PAR_MODE_GROUP_C},
        {"mode-group-a", PAR_MODE_GROUP_A},
        {"connector-version", tellan::records::kConnectorVersionCode},
        {"dosimeter-time", PAR_DOSIMETER_TIME},
        {"panel-command", PAR_PANEL_COMMAND},
        {"pntx9-gain-exp", PAR_PNTX9_GAIN_EXP},
        {"pntx9-gain-ins", PAR_PNTX9_GAIN_INS},
    };
    std::sort(v.begin(), v.end(), [](const NamedCode& a, const NamedCode& b) { return a.code < b.code; });
    return v;
}();

const NamedCode kSignals[] = {
    {"ch4", SIGNAL_CH4},         {"co", SIGNAL_CO},         {"vantix", SIGNAL_VANTIX},
    {"pntx9", SIGNAL_PNTX9},     {"co2", SIGNAL_CO2},       {"o2", SIGNAL_O2},
    {"turbine18", SIGNAL_TURBINE18}, {"turbine", SIGNAL_TURBINE}, {"turbine-volume", SIGNAL_TURBINE_VOLUME},
};

const NamedCode kSubs[] = {
    {"average", SUBPAR_AVERAGE}, {"delay", SUBPAR_DELAY},       {"gain-ins", SUBPAR_GAIN_INS},
    {"gain-exp", SUBPAR_GAIN_EXP}, {"zero", SUBPAR_ZERO},       {"cylinder", SUBPAR_CYLINDER},
    {"air", SUBPAR_AIR},
};

// Taking each byte as unsigned char matters: tolower is undefined for negative values, which bytes
// above 127 can be in a plain char.
std::string lower(std::string_view s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

// Decimal or 0x hexadecimal, the whole text.
std::optional<long> number(std::string_view s)
{
    bool negative = false;
    if (!s.empty() && s.front() == '-') {
        negative = true;
        s.remove_prefix(1);
    }
    int base = 10;
    // More than two characters are required, so a bare "0x" stays in base 10 and is refused below
    // because the x is left over.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    // The limit applies to the digits that remain after the sign and the prefix were taken off.
    if (s.empty() || s.size() > 12) return std::nullopt;
    long v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
    // from_chars stops at the first character that is no digit, so the comparison with the end of
    // the text is what refuses "12ab". A number too large for long arrives here as an error in ec.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return negative ? -v : v;
}

template <std::size_t N>
std::optional<std::uint16_t> lookup(const NamedCode (&table)[N], std::string_view name)
{
    for (const NamedCode& e : table)
        if (e.name == name) return e.code;
    return std::nullopt;
}

// An empty view means that the code is not in the table; paramName relies on this.
template <std::size_t N>
std::string_view nameOf(const NamedCode (&table)[N], unsigned code)
{
    for (const NamedCode& e : table)
        if (e.code == code) return e.name;
    return {};
}

} // namespace

const std::vector<NamedCode>& directParameters()
{
    return kDirect;
}

// Case is ignored in the lookup, while most messages quote the text as it was typed.
std::optional<std::uint16_t> parseParamCode(std::string_view text, std::string* error)
{
    auto fail = [&](const std::string& why) -> std::optional<std::uint16_t> {
        if (error) *error = why;
        return std::nullopt;
    };
    const std::string t = lower(text);
    if (t.empty()) return fail("empty parameter code");
    // A leading digit without a dot means a plain number; "5.zero" has a dot and goes to the
    // signal form. No name in kDirect begins with a digit, and one that did could not be reached.
    if (std::isdigit(static_cast<unsigned char>(t[0])) && t.find('.') == std::string::npos) {
        const auto v = number(t);
        if (!v || *v < 0) return fail("'" + std::string(text) + "' is not a parameter code");
        if (*v >= long(kParamCodeLimit))
            return fail("'" + std::string(text) + "' is not a parameter code (parameters are 0 to 8191; records and commands start at 0x2000)");
        return std::uint16_t(*v);
    }
    // The split is at the first dot. The part before it may be a name or a number, the part after
    // it must be a name, so "o2.zero" and "5.zero" are accepted and "o2.4" is not.
    if (const auto dot = t.find('.'); dot != std::string::npos) {
        const std::string sig = t.substr(0, dot), sub = t.substr(dot + 1);
        std::optional<long> signal = lookup(kSignals, sig);
        if (!signal) signal = number(sig);
        const auto subCode = lookup(kSubs, sub);
        if (!signal || *signal < 0 || *signal > long(kMaxSignal))
            return fail("'" + sig + "' in '" + std::string(text) + "' is no signal (a name such as o2, or 0 to 31)");
        if (!subCode)
            return fail("'" + sub + "' in '" + std::string(text) +
                        "' is no sub-parameter (average, delay, gain-ins, gain-exp, zero, cylinder, air)");
        return SignalParamCode(unsigned(*signal), *subCode);
    }
    for (const NamedCode& e : kDirect)
        if (e.name == t) return e.code;
    return fail("unknown parameter '" + std::string(text) + "' (see 'tellan get --help' for the names)");
}

std::optional<std::uint16_t> parseParamValue(std::string_view text, std::string* error)
{
    const auto v = number(text);
    if (!v || *v < -32768 || *v > 65535) {
        if (error) *error = "'" + std::string(text) + "' is not a parameter value (0 to 65535, or -32768 to -1)";
        return std::nullopt;
    }
    // Signed and unsigned spellings share one 16-bit word: -1 and 65535 both give 0xFFFF, and
    // -32768 gives 0x8000.
    return std::uint16_t(*v & 0xFFFF);
}

// Takes the same names and numbers as the signal half of a dotted parameter, names first.
std::optional<unsigned> parseSignalCode(std::string_view text, std::string* error)
{
    const std::string t = lower(text);
    std::optional<long> code = lookup(kSignals, t);
    if (!code) code = number(t);
    if (!code || *code < 0 || *code > long(kMaxSignal)) {
        if (error) *error = "'" + std::string(text) + "' is not a signal (0 to 31, or a name such as o2 or turbine)";
        return std::nullopt;
    }
    return unsigned(*code);
}

std::string paramName(std::uint16_t code)
{
    // Direct names win, so a code listed there is not split into signal and sub-parameter.
    for (const NamedCode& e : kDirect)
        if (e.code == code) return std::string(e.name);
    // Each signal spans 64 codes: 130 / 64 gives signal 2 and 130 % 64 gives sub-code 2. An
    // unnamed signal keeps its number before the dot, but without a known sub-code the whole code
    // is printed in decimal.
    if (code < PAR_FIRST_DIRECT) {
        const std::string_view sub = nameOf(kSubs, code % 64u);
        if (!sub.empty()) {
            const std::string_view sig = nameOf(kSignals, code / 64u);
            return (sig.empty() ? std::to_string(code / 64u) : std::string(sig)) + "." + std::string(sub);
        }
    }
    return std::to_string(code);
}

} // namespace tellan::cli
