/*
 * Reads a device's system information and presents it as JSON or as a text table, and parses a
 * local date and time. The expected order is makeTsiSession, then readSystemInformation, and after
 * success reportData, whose result feeds infoJson or infoText. Both outputs walk the same field
 * tables and share the helpers that sort fields into hardware settings, test counters and
 * calibrations, so a change to that sorting shows in both. JSON is first built as a tree of JValue
 * and then rendered in one pass.
 */
#include "tellan/sysinfo.h"

#include <charconv>
#include <cstdio>
#include <utility>
#include <vector>

#include "link/records.h"
#include "platform/stringpath.h"
#include "platform/textutil.h"
#include "tellan/app.h"

namespace tellan::cli {

namespace {

namespace rec = tellan::records;
using rec::Order;

// A serial port object that opens a path the user gave, for the session's serial slot.
class CDevRS232Path : public CDevRS232
{
public:
    explicit CDevRS232Path(std::string path) : m_path(std::move(path)) {}
    // The port number and line settings passed by the session are ignored; the stored path alone
    // decides what is opened.
    bool OpenDevice(int, int, int, int) override { return openPath(m_path, m_path); }

private:
    std::string m_path;
};

// The keys of section "BOXTYPE" of Report.ini, which are also the box types' fixed names.
constexpr const char* kBoxTypeNames[] = {"SPIRO", "PFT", "CPET", "RMR", "BODYBOX"};

// Types count from 1, so 3 gives "CPET". For 0 or 6 the result is null, which infoJson writes as
// null and infoText as "unknown".
const char* boxTypeName(std::uint32_t type)
{
    return type >= 1 && type <= std::size(kBoxTypeNames) ? kBoxTypeNames[type - 1] : nullptr;
}

// ---- the few JSON values the schema needs, rendered with a fixed layout ----

struct JMember;

// One node of the tree. kind decides which of the other fields counts: number for Int, text for
// Text, members and oneLine for Object. Members are kept in the order they were added, which is
// the order of the output.
struct JValue
{
    enum class Kind
    {
        Int,
        Text,
        Null,
        Object,
    } kind = Kind::Null;
    std::int64_t number = 0;
    std::wstring text;
    std::vector<JMember> members;   // not pairs: clang cannot check a pair of an incomplete type
    bool oneLine = false;   // a small object printed on its key's line

    static JValue integer(std::int64_t v);
    static JValue string(std::wstring s);
    static JValue null();
    static JValue object(bool oneLine = false);
    // Returns the stored copy, so nested objects are filled through the reference. Another add on
    // the same parent may move its members and make earlier references invalid; finish one child
    // before adding the next. Duplicate keys are not checked.
    JValue& add(std::string key, JValue v);
};

struct JMember
{
    std::string key;
    JValue value;
};

JValue JValue::integer(std::int64_t v) { return {Kind::Int, v, {}, {}, false}; }
JValue JValue::string(std::wstring s) { return {Kind::Text, 0, std::move(s), {}, false}; }
JValue JValue::null() { return {}; }
JValue JValue::object(bool oneLine) { return {Kind::Object, 0, {}, {}, oneLine}; }

JValue& JValue::add(std::string key, JValue v)
{
    members.push_back({std::move(key), std::move(v)});
    return members.back().value;
}

void appendEscaped(std::string& out, std::wstring_view s)
{
    auto unit = [&](unsigned u) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", u);
        out += buf;
    };
    out += '"';
    for (wchar_t wc : s) {
        const auto c = static_cast<std::uint32_t>(wc);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c >= 0x20 && c < 0x7F) {
                out += char(c);
            } else if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
                // Lone surrogates and values beyond Unicode have no valid escape, so the
                // replacement character stands in for them.
                unit(0xFFFD);
            } else if (c > 0xFFFF) {
                unit(0xD800 + ((c - 0x10000) >> 10));
                unit(0xDC00 + ((c - 0x10000) & 0x3FF));
            } else {
                unit(c);
            }
        }
    }
    out += '"';
}

// Appends v to out, calling itself for the members of an object. indent is the column of the line
// that holds the opening brace; the caller has already written that line up to the value, so no
// padding is put before it.
void render(std::string& out, const JValue& v, int indent)
{
    switch (v.kind) {
    case JValue::Kind::Int: out += std::to_string(v.number); return;
    case JValue::Kind::Text: appendEscaped(out, v.text); return;
    case JValue::Kind::Null: out += "null"; return;
    case JValue::Kind::Object: break;
    }
    if (v.members.empty()) {
        out += "{}";
        return;
    }
    // Members stand two columns deeper than their object, and the closing brace returns to indent.
    // A one-line object uses neither.
    const std::string pad(std::size_t(indent + 2), ' ');
    out += v.oneLine ? "{" : "{\n";
    for (std::size_t i = 0; i < v.members.size(); ++i) {
        if (!v.oneLine) out += pad;
        appendEscaped(out, FromUtf8(v.members[i].key));
        out += ": ";
        render(out, v.members[i].value, indent + 2);
        // The separator goes only between members, since JSON allows no comma after the last.
        if (i + 1 < v.members.size()) out += v.oneLine ? ", " : ",\n";
    }
    out += v.oneLine ? "}" : "\n" + std::string(std::size_t(indent), ' ') + "}";
}

// ---- the records, grouped as both outputs show them ----

std::wstring recordText(std::span<const std::uint8_t> record, const rec::Field& f)
{
    // Record texts are Windows-1252.
    return S2U(rec::readText(record, f.offset, f.width).c_str());
}

std::wstring letter(const rec::SystemInfo& s, std::uint16_t offset)
{
    // The second byte ends the string. A zero byte in the record therefore gives an empty text,
    // which infoText shows as "-".
    const char c[2] = {char(s[offset]), 0};
    return S2U(c);
}

std::int64_t number(std::span<const std::uint8_t> record, const rec::Field& f)
{
    return rec::readNumber(record, f, Order::Workstation);
}

std::uint32_t unsignedAt(const rec::SystemInfo& s, std::uint16_t offset, std::size_t width)
{
    return rec::readUnsigned(s, offset, width, Order::Workstation);
}

// "test_fvc" -> "fvc", "cal_turbine18" -> "turbine18".
std::string withoutGroup(std::string_view name)
{
    // Cuts at the first underscore only, so later ones stay in the name; a name without any is
    // returned whole.
    const auto u = name.find('_');
    return std::string(u == std::string_view::npos ? name : name.substr(u + 1));
}

// Covers the whole half-open range from the test counters up to the spare tail, so isHardware can
// leave out all counters with one test.
bool isCounter(const rec::Field& f)
{
    return f.offset >= rec::sys::kTestCounters && f.offset < rec::sys::kSpareTail;
}

// The hardware settings: every field of SystemInfo that is neither reserved, spare, a version,
// the box type, a counter nor a statistic.
bool isHardware(const rec::Field& f)
{
    using namespace rec::sys;
    // Works by exclusion: a field newly added to the table appears under the hardware settings in
    // both outputs unless it is excluded here.
    if (f.kind == rec::Kind::Reserved || f.offset == kSpare77 || isCounter(f)) return false;
    for (std::uint16_t o : {kBootloaderVersion, kFirmwareVersion, kBoxType, kMotherboardVersion, kConnectorBoardLetter,
                            kSwitchOnCount, kOperationTime})
        if (f.offset == o) return false;
    return true;
}

// One kind of calibration with its two counters, which lie in separate blocks of the record.
struct Calibration
{
    std::string name;
    std::uint32_t completed, aborted;
};

// Pairs each completed counter with its aborted one. The two blocks are read as having the same
// layout, so a counter 4 bytes into the first belongs with the one 4 bytes into the second. The
// name comes from the completed counter's field, and both values are read as two bytes.
std::vector<Calibration> calibrations(const rec::SystemInfo& s)
{
    using namespace rec::sys;
    std::vector<Calibration> out;
    for (const rec::Field& f : rec::kSystemInfoFields)
        if (f.offset >= kCalibrationCounters && f.offset < kAbortedCounters)
            out.push_back({withoutGroup(f.name), unsignedAt(s, f.offset, 2),
                           unsignedAt(s, std::uint16_t(f.offset + (kAbortedCounters - kCalibrationCounters)), 2)});
    return out;
}

std::string utf8(const std::wstring& w)
{
    return ToUtf8(w);
}

// For a terminal: a control character in a record text (C0, DEL, C1) is shown as '?', so that
// a record cannot send escape sequences.
std::string printable(std::wstring w)
{
    // The test runs on decoded characters, before the conversion to UTF-8. There the bytes 0x80 to
    // 0x9F are ordinary parts of longer characters and could not be told from C1 controls.
    for (wchar_t& c : w)
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) c = L'?';
    return ToUtf8(w);
}

} // namespace

// Builds the session without opening anything. A numbered port needs no factory of its own; a path
// does, because the session itself selects ports by number.
std::unique_ptr<tsi::CTsiSession> makeTsiSession(const PortSpec& port, tsi::Clock clock)
{
    if (!port.isPath()) return std::make_unique<tsi::CTsiSession>(port.number, std::move(clock));
    tsi::CTsiSession::PortFactory factory;
    // The lambda keeps its own copy of the path, as the session may call it after port is gone.
    factory.serial = [path = port.path] { return std::make_unique<CDevRS232Path>(path); };
    // Any serial port number: the factory's object opens the path.
    return std::make_unique<tsi::CTsiSession>(1, std::move(clock), std::move(factory));
}

// Runs the steps in the order they depend on each other and stops at the first failure, with one
// message on stderr. A port that cannot be used or opened gives kExitPort; a device that does not
// answer or sends no information gives kExitDevice.
int readSystemInformation(tsi::CTsiSession& session, const PortSpec& port)
{
    // Comes before OpenPort so that a bad path gets its specific message and not the general one
    // below.
    if (reportUnusablePath(port)) return kExitPort;
    if (!session.OpenPort()) {
        std::fprintf(stderr, "tellan: port %s could not be opened\n", port.name().c_str());
        return kExitPort;
    }
    if (!session.BeginCommunication(nullptr)) {
        std::fprintf(stderr, "tellan: the device on %s did not answer (try 'tellan doctor --port %s')\n",
                     port.name().c_str(), printable(port.text).c_str());
        return kExitDevice;
    }
    if (!session.ReadDeviceInfo()) {
        std::fprintf(stderr, "tellan: the device on %s did not send its system information\n", port.name().c_str());
        return kExitDevice;
    }
    return kExitOk;
}

// Copies the records out of the session. Both pointers are dereferenced, so call it only after
// readSystemInformation has returned kExitOk.
tsi::ReportData reportData(const tsi::CTsiSession& session)
{
    return {*session.System(), *session.Machine(), session.ConnectorVersion()};
}

// The key names and their order form the output format that the "format" member announces, so
// changes here reach whatever reads it.
std::string infoJson(const tsi::ReportData& d, const std::string& portName)
{
    using namespace rec::sys;
    const rec::SystemInfo& s = d.system;
    JValue root = JValue::object();
    root.add("format", JValue::string(L"tellan-info 1"));
    root.add("port", JValue::string(FromUtf8(portName)));

    JValue& identity = root.add("identity", JValue::object());
    for (const rec::Field& f : rec::kMachineInfoFields) {
        // The check byte is part of the record but says nothing about the device's identity, so it
        // is left out.
        if (f.offset == rec::mach::kCheckByte) continue;
        identity.add(std::string(f.name), f.kind == rec::Kind::Text ? JValue::string(recordText(d.machine, f))
                                                                    : JValue::integer(number(d.machine, f)));
    }

    JValue& versions = root.add("versions", JValue::object());
    // Gives both the raw number, for programs to compare, and the formatted text, for display.
    auto tenths = [&](std::uint16_t offset) {
        const auto v = std::uint16_t(unsignedAt(s, offset, 2));
        JValue o = JValue::object(true);
        o.add("tenths", JValue::integer(v));
        o.add("text", JValue::string(tsi::FormatTenths(v)));
        return o;
    };
    versions.add("firmware", tenths(kFirmwareVersion));
    versions.add("bootloader", tenths(kBootloaderVersion));
    // This reference is used up before "motherboard" is added to versions below, since that add
    // may move the connector object.
    JValue& connector = versions.add("connector_board", JValue::object(true));
    connector.add("hundredths", JValue::integer(d.connectorVersion));
    connector.add("text", JValue::string(tsi::FormatHundredths(d.connectorVersion)));
    connector.add("letter", JValue::string(letter(s, kConnectorBoardLetter)));
    versions.add("motherboard", JValue::object(true)).add("letter", JValue::string(letter(s, kMotherboardVersion)));

    JValue& box = root.add("box_type", JValue::object(true));
    const std::uint32_t type = unsignedAt(s, kBoxType, 2);
    box.add("number", JValue::integer(type));
    const char* name = boxTypeName(type);
    // An unknown type keeps its number, and its name is null, so the key is present either way.
    box.add("name", name ? JValue::string(FromUtf8(name)) : JValue::null());

    JValue& hardware = root.add("hardware", JValue::object());
    for (const rec::Field& f : rec::kSystemInfoFields)
        if (isHardware(f)) hardware.add(std::string(f.name), JValue::integer(number(s, f)));

    JValue& statistics = root.add("statistics", JValue::object());
    statistics.add("switch_on_count", JValue::integer(unsignedAt(s, kSwitchOnCount, 2)));
    statistics.add("operation_time", JValue::integer(unsignedAt(s, kOperationTime, 4)));
    JValue& tests = statistics.add("tests", JValue::object());
    // Test counters end where the calibration counters begin; calibrations() takes over from
    // there.
    for (const rec::Field& f : rec::kSystemInfoFields)
        if (f.offset >= kTestCounters && f.offset < kCalibrationCounters)
            tests.add(withoutGroup(f.name), JValue::integer(number(s, f)));
    JValue& cals = statistics.add("calibrations", JValue::object());
    for (const Calibration& c : calibrations(s)) {
        JValue& o = cals.add(c.name, JValue::object(true));
        o.add("completed", JValue::integer(c.completed));
        o.add("aborted", JValue::integer(c.aborted));
    }

    std::string out;
    render(out, root, 0);
    out += '\n';
    return out;
}

std::string infoText(const tsi::ReportData& d, const std::string& portName)
{
    using namespace rec::sys;
    const rec::SystemInfo& s = d.system;
    // Width of the label column, including the two spaces of indent, so labels are padded to 24
    // characters and values start in the same column.
    constexpr int kLabel = 26;
    std::string out = "System information of the device on " + portName + "\n";
    auto heading = [&](const char* h) { out += std::string("\n") + h + "\n"; };
    auto line = [&](const std::string& label, const std::string& value) {
        char buf[64];
        // A label over 24 characters pushes its value to the right, and one over 61 is cut by the
        // buffer. The value is appended separately and is not cut.
        std::snprintf(buf, sizeof buf, "  %-*s", kLabel - 2, label.c_str());
        out += buf + value + "\n";
    };
    // Keeps a line from ending in nothing when the record holds an empty text.
    auto orNone = [](const std::string& v) { return v.empty() ? std::string("-") : v; };

    heading("Identity");
    // The result is dereferenced at every use, so the names below must match entries of
    // kMachineInfoFields; renaming a field there means changing it here.
    const auto field = [](std::string_view name) { return rec::findField(rec::kMachineInfoFields, name); };
    line("Device id", std::to_string(number(d.machine, *field("device_id"))));
    // Record texts come from the device, so they pass through printable before they reach a
    // terminal.
    line("Part number", orNone(printable(recordText(d.machine, *field("part_number")))));
    line("Serial number", std::to_string(number(d.machine, *field("serial_number"))));
    line("Production date", orNone(printable(recordText(d.machine, *field("production_date")))));
    const std::uint32_t type = unsignedAt(s, kBoxType, 2);
    const char* name = boxTypeName(type);
    line("Box type", std::to_string(type) + " (" + (name ? name : "unknown") + ")");

    heading("Versions");
    line("Firmware", utf8(tsi::FormatTenths(std::uint16_t(unsignedAt(s, kFirmwareVersion, 2)))));
    line("Bootloader", utf8(tsi::FormatTenths(std::uint16_t(unsignedAt(s, kBootloaderVersion, 2)))));
    line("Connector board", utf8(tsi::FormatHundredths(d.connectorVersion)) + ", letter " +
                                orNone(printable(letter(s, kConnectorBoardLetter))));
    line("Motherboard", "letter " + orNone(printable(letter(s, kMotherboardVersion))));

    heading("Hardware settings");
    for (const rec::Field& f : rec::kSystemInfoFields)
        if (isHardware(f)) line(std::string(f.name), std::to_string(number(s, f)));

    heading("Statistics");
    line("Switch-on count", std::to_string(unsignedAt(s, kSwitchOnCount, 2)));
    line("Operation time", std::to_string(unsignedAt(s, kOperationTime, 4)) + " min");

    heading("Tests");
    for (const rec::Field& f : rec::kSystemInfoFields)
        if (f.offset >= kTestCounters && f.offset < kCalibrationCounters)
            line(withoutGroup(f.name), std::to_string(number(s, f)));

    out += "\n";
    char buf[96];
    // The heading has no indent and takes the full label width, while the rows take two spaces and
    // two columns less. The numbers therefore line up under "completed" and "aborted".
    std::snprintf(buf, sizeof buf, "%-*s%9s %9s\n", kLabel, "Calibrations", "completed", "aborted");
    out += buf;
    for (const Calibration& c : calibrations(s)) {
        std::snprintf(buf, sizeof buf, "  %-*s%9u %9u\n", kLabel - 2, c.name.c_str(), c.completed, c.aborted);
        out += buf;
    }
    return out;
}

// Accepts a 'T' as well as a space between date and time, but no missing zeros, fractions or time
// zone. A failure returns nothing and fills error only if it is not null.
std::optional<tsi::LocalTime> parseLocalTime(std::string_view text, std::string* error)
{
    auto fail = [&]() -> std::optional<tsi::LocalTime> {
        if (error) *error = "'" + std::string(text) + "' is not a local date and time YYYY-MM-DD HH:MM:SS";
        return std::nullopt;
    };
    // YYYY-MM-DD HH:MM:SS: digits at fixed places.
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || (text[10] != ' ' && text[10] != 'T') ||
        text[13] != ':' || text[16] != ':')
        return fail();
    // Called after the length test, so the fixed positions lie inside the text. The digits are
    // checked by hand because from_chars would take a minus sign: "-5" as a month would otherwise
    // parse as a number.
    auto field = [&](std::size_t at, std::size_t n, int& v) {
        const char* b = text.data() + at;
        for (std::size_t i = 0; i < n; ++i)
            if (b[i] < '0' || b[i] > '9') return false;
        return std::from_chars(b, b + n, v).ec == std::errc();
    };
    tsi::LocalTime t;
    if (!field(0, 4, t.year) || !field(5, 2, t.month) || !field(8, 2, t.day) || !field(11, 2, t.hour) ||
        !field(14, 2, t.minute) || !field(17, 2, t.second))
        return fail();
    // Must come before the table lookup below, which uses the month as an index.
    if (!tsi::IsValid(t) || t.second > 59) return fail();
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (t.year % 4 == 0 && t.year % 100 != 0) || t.year % 400 == 0;
    // Adds the leap day only for February: 2024-02-29 passes because 29 is not above 28 + 1, while
    // 2023-02-29 fails. By the century rule 2000 is a leap year and 2100 is not.
    if (t.day > kDays[t.month - 1] + (t.month == 2 && leap ? 1 : 0)) return fail();
    return t;
}

} // namespace tellan::cli
