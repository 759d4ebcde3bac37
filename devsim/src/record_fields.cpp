// Record fields set by name, for the command line and tests.
#include <cerrno>
#include <cstdlib>
#include <limits>

#include "devsim/simulator.h"

namespace tellan::devsim {

namespace {

bool parseInteger(std::string_view text, long long& out)
{
    const std::string s(text);
    if (s.empty()) return false;
    const bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    if (!hex && !(s[0] == '-' || (s[0] >= '0' && s[0] <= '9'))) return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtoll(s.c_str(), &end, hex ? 16 : 10);
    return errno == 0 && end && *end == 0;
}

} // namespace

bool setRecordField(DeviceSettings& settings, std::string_view name, std::string_view value, std::string* error)
{
    auto fail = [&](const std::string& why) {
        if (error) *error = std::string(name) + ": " + why;
        return false;
    };
    std::span<std::uint8_t> rec = settings.systemRecord;
    const records::Field* f = records::findField(records::kSystemInfoFields, name);
    const bool machine = !f;
    if (machine) {
        f = records::findField(records::kMachineInfoFields, name);
        rec = settings.machineRecord;
    }
    if (!f) return fail("no such record field");
    switch (f->kind) {
    case records::Kind::Reserved:
        return fail("reserved bytes are not set by name");
    case records::Kind::Text:
        if (value.size() + 1 > f->width) return fail("at most " + std::to_string(f->width - 1) + " characters");
        records::writeText(rec, f->offset, f->width, value);
        break;
    case records::Kind::Char:
        if (value.size() != 1) return fail("one character");
        rec[f->offset] = std::uint8_t(value[0]);
        break;
    default: {
        long long v = 0;
        const long long lo = f->kind == records::Kind::S16 ? -32768 : 0;
        const long long hi = f->kind == records::Kind::S16 ? 32767 : (1LL << (8 * f->width)) - 1;
        if (!parseInteger(value, v) || v < lo || v > hi)
            return fail("a number from " + std::to_string(lo) + " to " + std::to_string(hi));
        records::writeNumber(rec, *f, v, records::Order::Device);
        break;
    }
    }
    if (machine && f->offset != records::mach::kCheckByte) setCheckByte(settings.machineRecord);
    return true;
}

} // namespace tellan::devsim
