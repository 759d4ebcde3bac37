#include "tsi/report.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ini.h"
#include "platform/msgservice.h"
#include "platform/multires.h"
#include "platform/stringpath.h"
#include "platform/textutil.h"
#include "test_strings.h"
#include "tsi/session.h"

namespace tellan::tsi {

namespace {

using records::Order;
namespace sys = records::sys;
namespace mach = records::mach;

// String-table ids of the report's sections and keys.
enum : UINT
{
    kSectionReport = 105,
    kKeyHeader1 = 106,
    kKeyHeader5 = 110,
    kSectionBoxType = 178,
    kKeyFirstBoxType = 179, // SPIRO, PFT, CPET, RMR, BODYBOX: box types 1 to 5
};

enum class Value : std::uint8_t
{
    MachineU16,
    MachineU32,
    MachineText,
    Connector,   // hundredths
    Tenths,
    U8,
    U16,
    S16,
    U32,
    BoxName,
    Letter,
    Counts,      // calibrations / aborted calibrations
};

// One labelled line: label, separator, value, CR LF.
struct Line
{
    UINT key;
    const wchar_t* separator;
    Value value;
    std::uint16_t offset = 0;
    std::uint16_t extra = 0; // width of a text; offset of the aborted counter
};

constexpr const wchar_t* T1 = L" \t";
constexpr const wchar_t* T2 = L" \t\t";
constexpr const wchar_t* T3 = L" \t\t\t";
constexpr const wchar_t* T4 = L" \t\t\t\t";
constexpr const wchar_t* T5 = L" \t\t\t\t\t";

// In report order.  Not reported: the DLCO without apnea test (96) and the ambient sensor
// calibrations (136, 156).
constexpr Line kLines[] = {
    {111, T4, Value::MachineU16, mach::kDeviceId},
    {112, T4, Value::MachineText, mach::kPartNumber, mach::kPartNumberWidth},
    {113, T4, Value::MachineU32, mach::kSerialNumber},
    {114, T3, Value::MachineText, mach::kProductionDate, mach::kProductionDateWidth},
    {117, T2, Value::Connector},
    {118, T3, Value::Tenths, sys::kBootloaderVersion},
    {119, T3, Value::Tenths, sys::kFirmwareVersion},
    {126, T3, Value::U16, sys::kSwitchOnCount},
    {127, T3, Value::U32, sys::kOperationTime},
    {128, T4, Value::BoxName, sys::kBoxType},
    {130, T3, Value::Letter, sys::kMotherboardVersion},
    {131, T2, Value::Letter, sys::kConnectorBoardLetter},
    {132, T1, Value::S16, sys::kRoomTempOffset},
    {133, T3, Value::U16, sys::kRoomTempGain},
    {134, T2, Value::S16, sys::kRelHumOffset},
    {135, T2, Value::U16, sys::kRelHumGain},
    {136, T1, Value::S16, sys::kEnvPressOffset},
    {137, T2, Value::U16, sys::kEnvPressGain},
    {138, T3, Value::U8, sys::kO2SensorType},
    {139, T3, Value::U8, sys::kCo2SensorType},
    {140, T3, Value::U8, sys::kCoSensorType},
    {141, T3, Value::U8, sys::kCh4SensorType},
    {142, T4, Value::U16, sys::kPntGain},
    {143, T4, Value::U8, sys::kPntType},
    {144, T4, Value::U8, sys::kRoccPntType},
    {145, T3, Value::U8, sys::kTurbine18Type},
    {146, T3, Value::U8, sys::kTurbine28Type},
    {147, T4, Value::U8, sys::kBodyBoxType},
    {148, T4, Value::U8, sys::kOximeterType},
    {149, T3, Value::U8, sys::kDosimeterType},
    {150, T5, Value::U16, 84},  // FVC
    {151, T5, Value::U16, 86},  // SVC
    {152, T5, Value::U16, 88},  // MVV
    {153, T3, Value::U16, 90},  // FRC
    {154, T3, Value::U16, 92},  // CV
    {155, T3, Value::U16, 94},  // DLCO with apnea
    {157, T4, Value::U16, 98},  // dosimeter
    {158, T5, Value::U16, 100}, // P01
    {159, T4, Value::U16, 102}, // MIP MEP
    {160, T4, Value::U16, 104}, // exercise breath by breath
    {161, T3, Value::U16, 106}, // exercise mixing chamber
    {162, T4, Value::U16, 108}, // canopy
    {203, T4, Value::U16, 110}, // ICU
    {163, T4, Value::U16, 112}, // body box TGV
    {164, T4, Value::U16, 114}, // body box RAW
    {165, T5, Value::U16, 116}, // Rint
    {166, T3, Value::U16, 118}, // SpO2
    {167, T2, Value::Counts, 120, 140}, // turbine 18
    {177, T2, Value::Counts, 122, 142}, // turbine 28
    {168, T3, Value::Counts, 124, 144}, // Vantix
    {169, T2, Value::Counts, 126, 146}, // PNT Rocc
    {170, T3, Value::Counts, 128, 148}, // air
    {171, T3, Value::Counts, 130, 150}, // ergo
    {172, T3, Value::Counts, 132, 152}, // FRC
    {173, T3, Value::Counts, 134, 154}, // DLCO
    {174, T2, Value::Counts, 138, 158}, // body box
};
static_assert(std::size(kLines) == kReportLabelledLines);

std::uint32_t unsignedAt(std::span<const std::uint8_t> rec, std::size_t offset, std::size_t width)
{
    return records::readUnsigned(rec, offset, width, Order::Workstation);
}

std::wstring number(long long v)
{
    return std::to_wstring(v);
}

std::wstring valueText(const Line& line, const ReportData& d, CIni& ini)
{
    const std::span<const std::uint8_t> s(d.system), m(d.machine);
    switch (line.value) {
    case Value::MachineU16: return number(unsignedAt(m, line.offset, 2));
    case Value::MachineU32: return number(unsignedAt(m, line.offset, 4));
    case Value::MachineText: return S2U(records::readText(m, line.offset, line.extra).c_str());
    case Value::Connector: return FormatHundredths(d.connectorVersion);
    case Value::Tenths: return FormatTenths(std::uint16_t(unsignedAt(s, line.offset, 2)));
    case Value::U8: return number(s[line.offset]);
    case Value::U16: return number(unsignedAt(s, line.offset, 2));
    case Value::S16: return number(std::int16_t(std::uint16_t(unsignedAt(s, line.offset, 2))));
    case Value::U32: return number(unsignedAt(s, line.offset, 4));
    case Value::BoxName: {
        const std::uint32_t type = unsignedAt(s, line.offset, 2);
        if (type < 1 || type > 5) return {};
        return ini.GetProfileStringW(kSectionBoxType, kKeyFirstBoxType + type - 1);
    }
    case Value::Letter: {
        // A one-character text: a zero byte is an empty one.
        const char letter[2] = {char(s[line.offset]), 0};
        return S2U(letter);
    }
    case Value::Counts:
        return number(unsignedAt(s, line.offset, 2)) + L"/" + number(unsignedAt(s, line.extra, 2));
    }
    return {};
}

std::string errnoText(int err)
{
    char buf[256];
    // GNU strerror_r returns the text, which need not be in buf.
    return ::strerror_r(err, buf, sizeof buf);
}

// The name with ".txt" when it has no dot at all, the rule of the save dialog's default
// extension: the name written must be the one the dialog asked about overwriting.
CString withDefaultExtension(const CString& path)
{
    const std::size_t slash = path.find_last_of(L'/');
    const std::size_t dot = path.find_last_of(L'.');
    if (dot != CString::npos && (slash == CString::npos || dot > slash)) return path;
    return path + L"." + kReportDefaultExt;
}

// The file a name leads to: the end of its chain of symbolic links (which need not exist yet), so
// that the links stay and their file is written, as by any program that writes a file.
int linkTarget(const std::string& name, std::string& file)
{
    std::string p = name;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat lst{};
        if (::lstat(p.c_str(), &lst) != 0 || !S_ISLNK(lst.st_mode)) {
            file = p;
            return 0;
        }
        char buf[PATH_MAX];
        const ssize_t n = ::readlink(p.c_str(), buf, sizeof buf);
        if (n < 0) return errno;
        if (std::size_t(n) == sizeof buf) return ENAMETOOLONG;
        const std::string link(buf, std::size_t(n));
        if (link.empty()) return ENOENT;
        if (link[0] == '/') {
            p = link;
        } else {
            const std::size_t slash = p.find_last_of('/');
            p = (slash == std::string::npos ? std::string() : p.substr(0, slash + 1)) + link;
        }
    }
    return ELOOP;
}

// 0, or the errno of the write that failed.
int writeAll(int fd, std::string_view bytes)
{
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) done += std::size_t(n);
        else if (n < 0 && errno != EINTR) return errno;
    }
    return 0;
}

// Into a device, FIFO or socket that is there already (/dev/null, /dev/stdout, a pipe to a
// reader): written as it stands. Replacing it would have turned it into a regular file, /dev/null
// included when run as root. A FIFO that nobody reads fails at once instead of waiting.
bool writeInPlace(const std::string& name, std::string_view bytes, std::string* reason)
{
    const int fd = ::open(name.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (reason) *reason = errno == ENXIO ? "no program reads from it" : errnoText(errno);
        return false;
    }
    int err = 0;
    if (const int flags = ::fcntl(fd, F_GETFL); flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) err = errno;
    if (!err) err = writeAll(fd, bytes);
    if (::close(fd) != 0 && !err && errno != EINTR) err = errno;
    if (err && reason) *reason = errnoText(err);
    return !err;
}

} // namespace

std::wstring ReportIniPath()
{
    // The labels of the program's language, "Report.<code>.ini", where they exist; else the
    // English ones.  A program that loaded no language (the command line) takes the one it
    // would load, so that both write the same report.
    const CStringPath dir;
    CString path, code = MultiRes().LanguageCode();
    if (code.empty()) code = CMultiRes::PreferredLanguage();
    const bool plain = !code.empty() && std::all_of(code.begin(), code.end(), [](wchar_t c) {
        return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'_' || c == L'-';
    });
    if (plain) {
        dir.BuildFileName(path, (L"Report." + code).c_str(), L"ini");
        if (FileExist(path.c_str())) return path;
    }
    dir.BuildFileName(path, L"Report", L"ini");
    return path;
}

std::string BuildReport(const ReportData& data, const std::wstring& reportIni, const Clock& clock)
{
    // The sections and keys are entries of the device manager's string table, whichever
    // program writes the report.
    CMultiResHelper resources(RES_MODULE, testResModule());
    CIni ini(reportIni);
    auto label = [&](UINT key) { return ini.GetProfileStringW(kSectionReport, key); };

    std::wstring out;
    out += L"\t\t\t   " + label(kKeyHeader1) + L"\r\n";
    out += L"       \t\t" + label(kKeyHeader5) + L"\r\n";
    out += L"\r\n";
    if (const std::optional<LocalTime> now = clock ? clock() : std::nullopt) {
        const std::wstring date = ReportDate(*now);
        if (!date.empty()) out += L"  \t\t\t" + date + L"\r\n";
    }
    out += L"\r\n";
    for (const Line& line : kLines) out += label(line.key) + line.separator + valueText(line, data, ini) + L"\r\n";
    return U2S(out);
}

bool WriteFileAtomically(const std::wstring& path, std::string_view bytes, std::string* reason)
{
    auto fail = [&](int err) {
        if (reason) *reason = errnoText(err);
        return false;
    };
    std::string target;
    if (path.empty()) return fail(ENOENT);
    if (struct stat existing{}; ::stat(ToUtf8(path).c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) &&
                                !S_ISDIR(existing.st_mode))
        return writeInPlace(ToUtf8(path), bytes, reason);
    if (const int err = linkTarget(ToUtf8(path), target)) return fail(err);

    // An existing file that may not be written is not replaced behind its owner's back; a
    // replaced one keeps its permissions.
    mode_t mode = 0666;
    bool keepMode = false;
    struct stat st{};
    if (::stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return fail(EISDIR);
        if (::access(target.c_str(), W_OK) != 0) return fail(errno);
        mode = st.st_mode & 07777;
        keepMode = true;
    }

    std::random_device rd;
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%08x~", unsigned(rd()));
        temp = target + suffix;
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return fail(errno);
    }
    if (fd < 0) return fail(EEXIST);

    int err = writeAll(fd, bytes);
    if (!err && keepMode && ::fchmod(fd, mode) != 0) err = errno;
    if (!err && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && !err) err = errno;
    if (!err && ::rename(temp.c_str(), target.c_str()) != 0) err = errno;
    if (err) {
        ::unlink(temp.c_str());
        return fail(err);
    }
    return true;
}

SaveResult SaveReport(HWND owner, const ReportData& data, const Clock& clock, CString* savedPath)
{
    CString path = kReportDefaultName;
    if (!Messages().SaveFileDialog(owner, path, kReportFilter, kReportDefaultExt)) return SaveResult::Cancelled;
    path = withDefaultExtension(path);

    const std::string bytes = BuildReport(data, ReportIniPath(), clock);
    std::string reason;
    if (!WriteFileAtomically(path, bytes, &reason)) {
        CString text;
        text.Format(TranslateText(L"The report could not be saved.\n%s: %s").c_str(), path.c_str(),
                    FromUtf8(reason).c_str());
        AfxMessageBox(text.c_str(), MB_OK | MB_ICONEXCLAMATION);
        return SaveResult::Failed;
    }
    if (savedPath) *savedPath = path;
    return SaveResult::Saved;
}

} // namespace tellan::tsi
