/*
 * Turns one command line into one run of a subcommand and hands back its exit code. The run
 * function lets CLI11 fill local variables, settles which port is meant and calls a single
 * handler. A handler checks its arguments and files before it opens the port, so bad input ends
 * with kExitUsage while the device is still untouched. Results go to standard output and
 * diagnostics to standard error, which keeps piped data free of messages. Recording and watching
 * share g_stop, which the signal handler sets and their loops poll.
 */
#include "tellan/app.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "brevan/calibsignal.h"
#include "link/dravo.h"
#include "platform/ini.h"
#include "platform/multires.h"
#include "platform/stringpath.h"
#include "tellan/doctor.h"
#include "tellan/paramnames.h"
#include "tellan/ports.h"
#include "tellan/recorder.h"
#include "tellan/session.h"
#include "tellan/sysinfo.h"
#include "tellan/upload.h"
#include "tellan/watch.h"

namespace tellan::cli {

namespace {

// Set by the handler and not cleared again, which is enough because a process runs one subcommand.
// Recorder and Watcher receive its address and poll it. The volatile sig_atomic_t type is what the
// language lets a signal handler write while the interrupted code reads it.
volatile std::sig_atomic_t g_stop = 0;

extern "C" void onStopSignal(int)
{
    // Nothing but this store belongs here: printing, allocating or closing files is not allowed in
    // a handler that may interrupt those same library calls. The trailer and the closing of the
    // output are left to the normal return path.
    g_stop = 1;
}

// SIGINT and SIGTERM end the recording; a second one (the handler is reset) ends the program.
void catchStopSignals()
{
    struct sigaction sa{};
    sa.sa_handler = onStopSignal;
    // The reset works per signal. After one SIGINT a second SIGINT kills the process at once, but
    // a first SIGTERM still lands in the handler and merely sets the flag again.
    sa.sa_flags = SA_RESETHAND;   // no SA_RESTART: a blocking call returns at once
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

// This text repeats rules that live elsewhere: the numbers of the Exit enum and the forms
// parsePortSpec accepts. Change them together. It closes the main help and is appended to the
// footers of get and set.
const char* const kFooter =
    "PORT is 1 to 4 or COM1 to COM4 (the serial ports the device manager offers), 70 or USB (its USB\n"
    "link), or a device path: any text with a '/' (/dev/ttyUSB0, a /dev/serial/by-id link, /dev/ttyS4\n"
    "for a fifth serial port), used as it stands.  Anything else, an empty PORT included, is bad usage.\n"
    "Names go through the port map (Ports.ini in the program directory or TELLAN_PORTMAP, overridden\n"
    "by TELLAN_PORT_COM1..4 and TELLAN_PORT_USB).  Without --port, the device manager's stored port\n"
    "(\"ComPort\" in section \"Settings\" of Test.ini in the program directory; USB when missing).\n"
    "\n"
    "Exit codes: 0 done; 1 the device failed or refused, or the output could not be written; 2 bad\n"
    "usage or input (nothing was sent); 3 the port could not be opened.";

// Builds the name list for the help of get and set from directParameters(), so a newly named code
// shows up without an edit here. The signal names and sub-parameters in the closing text are typed
// by hand and need one.
std::string parameterNames()
{
    std::string s = "Parameter names (CODE): ";
    std::size_t col = s.size();
    for (const NamedCode& n : directParameters()) {
        const std::string item = std::string(n.name) + " (" + std::to_string(n.code) + ") ";
        // Wraps at 100 columns, counting each item's trailing space. At column 84 a ten-letter
        // name with a four-digit code takes 18 more, 102 in all, so it starts a new line at column
        // 2 and leaves col at 20.
        if (col + item.size() > 100) {
            s += "\n  ";
            col = 2;
        }
        s += item;
        col += item.size();
    }
    s += "\nA signal's sub-parameter: SIGNAL.SUB, SIGNAL a number 0 to 31 or one of ch4 co vantix pntx9 co2 o2\n"
         "turbine18 turbine turbine-volume, SUB one of average delay gain-ins gain-exp zero cylinder air\n"
         "(o2.gain-exp is 844).  Any code may also be given as a number, decimal or 0x hexadecimal, below 0x2000.";
    return s;
}

// A number of seconds: CLI11's range lets a NaN through (it compares false with both ends), which
// would mean "until stopped".
const CLI::Validator kFinite(
    [](std::string& text) {
        // A CLI11 validator answers with an empty string to accept and with a message to refuse.
        // Text that is no number at all gives 0 from strtod and passes here, so this check must
        // stay paired with the range check and cannot replace it.
        return std::isfinite(std::strtod(text.c_str(), nullptr)) ? std::string() : text + " is not a number";
    },
    "");

// The port given (an empty one is bad usage, not the stored one), else the stored one.
std::optional<PortSpec> choosePort(bool given, const std::string& text)
{
    std::string error;
    // The choice rests on whether the option was present, not on whether its text is empty. An
    // empty --port, as from an unset shell variable, is therefore parsed and refused instead of
    // quietly reaching the device on the stored port.
    auto p = given ? parsePortSpec(text, &error) : storedPort(&error);
    if (!p) std::fprintf(stderr, "tellan: %s%s\n", given ? "--port: " : "", error.c_str());
    return p;
}

// Opens the port and begins communication; the exit code when that fails, else kExitOk.
int connect(Session& s, const PortSpec& port)
{
    // Opening and beginning are separate steps because they give different exit codes: 3 when the
    // port itself fails, 1 when it opened but nothing answered. Callers test the result as a truth
    // value, which relies on kExitOk being 0. The Session stays with the caller and closes when
    // that function returns.
    if (!s.open(port)) {
        std::fprintf(stderr, "tellan: port %s could not be opened\n", port.name().c_str());
        return kExitPort;
    }
    if (!s.begin()) {
        std::fprintf(stderr, "tellan: the device on %s did not answer (try 'tellan doctor --port %s')\n",
                     port.name().c_str(), printable(port.text).c_str());
        return kExitDevice;
    }
    return kExitOk;
}

std::string replyText(std::uint16_t reply)
{
    // The two highest values are reported as link failures rather than as answers of the device.
    // Everything else is shown as the device's refusal code, in decimal.
    switch (reply) {
    case 0xFFFF: return "no answer";
    case 0xFFFE: return "the link was lost";
    default: return "refused with code " + std::to_string(reply);
    }
}

int doGet(const PortSpec& port, const std::vector<std::string>& args)
{
    std::vector<std::uint16_t> codes;
    // All names are parsed before the port is opened. In "get timer-rate nonsense" the second word
    // ends the command with exit code 2, and the first is not read either.
    for (const std::string& a : args) {
        std::string error;
        const auto c = parseParamCode(a, &error);
        if (!c) {
            std::fprintf(stderr, "tellan: %s\n", error.c_str());
            return kExitUsage;
        }
        codes.push_back(*c);
    }
    Session s;
    if (int rc = connect(s, port)) return rc;
    int rc = kExitOk;
    // One unreadable code does not stop the others: values that could be read are still printed,
    // and the exit code becomes 1 if at least one failed.
    for (std::uint16_t c : codes) {
        int v = 0;
        if (QueryParamWord(s.port(), s.link(), c, v)) {
            std::printf("%s=%d\n", paramName(c).c_str(), v);
        } else {
            std::fprintf(stderr, "tellan: %s (%u) could not be read: the device did not answer\n", paramName(c).c_str(), c);
            rc = kExitDevice;
        }
    }
    return rc;
}

int doSet(const PortSpec& port, const std::vector<std::string>& args)
{
    std::vector<ParamWrite> writes;
    for (const std::string& a : args) {
        // Splits at the first '=', so everything after it, a further '=' included, is judged as
        // the value. The value is parsed only if the code was good, so the message in error
        // belongs to the part that failed first.
        const auto eq = a.find('=');
        if (eq == std::string::npos) {
            std::fprintf(stderr, "tellan: '%s' is not CODE=VALUE\n", a.c_str());
            return kExitUsage;
        }
        std::string error;
        const auto c = parseParamCode(std::string_view(a).substr(0, eq), &error);
        const auto v = c ? parseParamValue(std::string_view(a).substr(eq + 1), &error) : std::nullopt;
        if (!c || !v) {
            std::fprintf(stderr, "tellan: %s\n", error.c_str());
            return kExitUsage;
        }
        writes.push_back({*c, *v});
    }
    Session s;
    if (int rc = connect(s, port)) return rc;
    int rc = kExitOk;
    // Writes go out in the order given, each read back before the next is sent. A failure does not
    // stop the later ones and nothing is undone, unlike upload, so after exit code 1 the
    // assignments that were printed remain in the device.
    for (const ParamWrite& w : writes) {
        const std::string name = paramName(w.code);
        std::uint16_t reply = 0, word = w.value;
        if (!s.link()->SendDataW(s.port(), w.code, &word, 1, &reply)) {
            std::fprintf(stderr, "tellan: %s=%u was not written: %s\n", name.c_str(), w.value, replyText(reply).c_str());
            rc = kExitDevice;
            continue;
        }
        int back = 0;
        if (!QueryParamWord(s.port(), s.link(), w.code, back)) {
            std::fprintf(stderr, "tellan: %s=%u was written but could not be read back\n", name.c_str(), w.value);
            rc = kExitDevice;
        } else if (std::uint16_t(back) != w.value) {
            std::fprintf(stderr, "tellan: %s: wrote %u, the device holds %d\n", name.c_str(), w.value, back);
            rc = kExitDevice;
        } else {
            std::printf("%s=%u\n", name.c_str(), w.value);
        }
    }
    return rc;
}

// The port may be null only for a dry run, which returns before the pointer is used. The plan is
// made first in both cases, so a calibration that cannot be prepared is reported without opening
// the port.
int doUpload(const PortSpec* port, bool dryRun)
{
    std::vector<ParamWrite> plan;
    std::string error;
    if (!planUpload(plan, &error)) {
        std::fprintf(stderr, "tellan: the upload could not be prepared: %s\n", error.c_str());
        return kExitDevice;
    }
    if (dryRun) {
        // The assignments go to standard output in the NAME=VALUE form that set accepts, and the
        // count goes to standard error, so the list can be saved or compared without the summary
        // in it.
        for (const ParamWrite& w : plan) std::printf("%s=%u\n", paramName(w.code).c_str(), w.value);
        std::fprintf(stderr, "tellan: %zu parameter writes; nothing was sent (--dry-run)\n", plan.size());
        return kExitOk;
    }
    Session s;
    if (int rc = connect(s, *port)) return rc;
    const UploadResult r = upload(s.port(), s.link(), plan, stdout);
    for (const std::string& p : r.problems) std::fprintf(stderr, "tellan: %s\n", p.c_str());
    if (r.ok) {
        std::fprintf(stderr, "tellan: %zu parameter writes sent and read back\n", plan.size());
        return kExitOk;
    }
    // Without a rollback no further line is needed, because the problems printed above already say
    // what failed. A successful rollback still ends with exit code 1: the device is back at its
    // former values, but the upload did not happen.
    if (r.rolledBack)
        std::fprintf(stderr, r.rollbackOk ? "tellan: upload failed; the previous values were written back\n"
                                          : "tellan: upload failed and the ROLLBACK FAILED: the device holds a mix of old and new values\n");
    return kExitDevice;
}

// The signals of --signals (comma-separated codes or names), or the enabled ones of CalibPFT.ini;
// empty after saying why.
std::vector<SignalInfo> chooseSignals(const std::string& signalList)
{
    std::vector<unsigned> codes;
    std::string rest = signalList;
    // The condition tests the whole list, not what is left of it, so the loop ends at the item
    // without a comma after it. "o2,13" takes "o2", leaves "13", then takes that and breaks. With
    // "o2," the empty last item still goes to parseSignalCode instead of being dropped. An empty
    // list skips the loop, and loadSignals then picks the enabled signals.
    while (!signalList.empty()) {
        const auto comma = rest.find(',');
        const std::string item = rest.substr(0, comma);
        std::string error;
        const auto c = parseSignalCode(item, &error);
        if (!c) {
            std::fprintf(stderr, "tellan: --signals: %s\n", error.c_str());
            return {};
        }
        codes.push_back(*c);
        if (comma == std::string::npos) break;
        rest = rest.substr(comma + 1);
    }
    std::string error;
    std::vector<SignalInfo> signals = loadSignals(codes, &error);
    if (signals.empty()) std::fprintf(stderr, "tellan: %s\n", error.c_str());
    return signals;
}

int doStream(const PortSpec& port, const std::string& signalList, unsigned rate, bool raw, double duration,
             const std::string& output, bool reconnect)
{
    StreamOptions opt;
    // The signals are settled before the output is opened, because opening truncates the file: a
    // mistyped signal name must not empty an earlier recording.
    opt.signals = chooseSignals(signalList);
    if (opt.signals.empty()) return kExitUsage;
    // Zero stands for "no --rate given". It cannot collide with a user's value, since the option
    // accepts only 100 to 1000.
    opt.rate = rate ? rate : storedTimerRate();
    opt.raw = raw;
    opt.duration = duration;
    opt.reconnect = reconnect;
    opt.progress = ::isatty(STDERR_FILENO) == 1;

    std::FILE* out = stdout;
    if (!output.empty() && output != "-") {
        // Opened without waiting: a FIFO that nobody reads is said at once instead of holding the
        // command before it has even opened the port.
        const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
        const int flags = fd < 0 ? -1 : ::fcntl(fd, F_GETFL);
        // Non-blocking mode was wanted for the open alone. It is cleared before fdopen so that a
        // slow reader of a FIFO makes writes wait instead of failing with EAGAIN. A failed open
        // arrives here as flags of -1 and takes the same error path.
        out = flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ? nullptr : ::fdopen(fd, "w");
        if (!out) {
            // errno is saved first because close may overwrite it. ENXIO is what a non-blocking
            // open for writing gives on a FIFO without a reader.
            const int err = errno;
            if (fd >= 0) ::close(fd);
            std::fprintf(stderr, "tellan: cannot write %s: %s\n", output.c_str(),
                         err == ENXIO ? "no program reads from it" : std::strerror(err));
            return kExitUsage;
        }
    }
    catchStopSignals();
    int rc = kExitOk;
    {
        // The inner block ends the Recorder before the file is closed, since its CSV writer holds
        // the same FILE pointer and must not outlive it.
        Recorder rec(port, std::move(opt), out, &g_stop);
        rc = rec.run();
    }
    // fclose writes out what stdio still buffers, so a full disk may show only here. The command
    // then returns 1 even if the recording itself ended well.
    if (out != stdout && std::fclose(out) != 0) {
        std::fprintf(stderr, "tellan: %s could not be completed: %s\n", output.c_str(), std::strerror(errno));
        rc = kExitDevice;
    }
    return rc;
}

int doWatch(const PortSpec& port, const std::string& signalList, unsigned rate, bool raw, double duration)
{
    WatchOptions opt;
    opt.signals = chooseSignals(signalList);
    if (opt.signals.empty()) return kExitUsage;
    opt.rate = rate ? rate : storedTimerRate();
    opt.raw = raw;
    opt.duration = duration;
    catchStopSignals();
    return Watcher(port, std::move(opt), stdout, &g_stop).run();
}

// The device library's messages come from the language file, as in the device manager; a
// broken installation is said once, naming the file.
void setLanguage()
{
    // A missing language is a warning and not an error: the subcommand still runs.
    if (!MultiRes().SetLanguage(nullptr, 1, 0))
        std::fprintf(stderr, "tellan: warning: no language loaded: %s\n", MultiRes().LoadProblem().c_str());
}

// Data for standard output, all of it; a failed write (a full disk, a closed pipe) fails the command.
int writeOut(std::string_view bytes, const char* what)
{
    // The flush is part of the check. A short text fits in the stdio buffer, so fwrite alone would
    // succeed even on a full disk and the error would appear after the exit code was chosen.
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "tellan: the %s could not be written to standard output: %s\n", what, std::strerror(errno));
        return kExitDevice;
    }
    return kExitOk;
}

int doInfo(const PortSpec& port, bool json)
{
    const auto session = makeTsiSession(port);
    if (int rc = readSystemInformation(*session, port)) return rc;
    // The records are already in the session, so the port is released before any formatting or
    // output. A blocked reader of standard output then does not keep the device occupied.
    session->ClosePort();
    const tsi::ReportData data = reportData(*session);
    return writeOut(json ? infoJson(data, port.name()) : infoText(data, port.name()), "system information");
}

// An output file whose directory is missing is bad input, found before the device is asked;
// one that cannot be written there fails later and leaves the file as it was.
bool checkOutputDirectory(const std::string& output)
{
    // The writer takes a wide-character name made by FromUtf8. Bytes that do not survive the round
    // trip would name a different file from the one the user typed, so they are refused here.
    if (ToUtf8(FromUtf8(output)) != output) {
        std::fprintf(stderr, "tellan: cannot write %s: the name is not valid UTF-8\n", output.c_str());
        return false;
    }
    std::string dir = std::filesystem::path(output).parent_path().string();
    if (dir.empty()) dir = ".";
    struct stat st{};
    // Yields 0 for a usable directory, the errno of stat when the path cannot be reached, and
    // ENOTDIR when it exists as something else. For /data/out/r.txt only /data/out is examined.
    const int err = ::stat(dir.c_str(), &st) != 0 ? errno : S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    if (err) {
        std::fprintf(stderr, "tellan: cannot write %s: %s: %s\n", output.c_str(), dir.c_str(), std::strerror(err));
        return false;
    }
    return true;
}

int doReport(const PortSpec& port, const std::string& output, const std::string& date)
{
    const bool toFile = !output.empty() && output != "-";
    if (toFile && !checkOutputDirectory(output)) return kExitUsage;
    tsi::Clock clock = tsi::SystemClock();
    // The dereference relies on the validator that run attaches to --date, which has already
    // refused text parseLocalTime cannot read. A new caller must check the text first.
    if (!date.empty()) clock = tsi::FixedClock(*parseLocalTime(date));   // checked by the parser
    const auto session = makeTsiSession(port, std::move(clock));
    if (int rc = readSystemInformation(*session, port)) return rc;
    session->ClosePort();

    const std::wstring ini = tsi::ReportIniPath();
    // Missing, a directory, a FIFO, too large, unreadable: said, and the labels are empty.
    if (const std::string problem = CIni::FileProblem(ini); !problem.empty())
        std::fprintf(stderr, "tellan: warning: %s: %s; the report's labels are empty\n", ToUtf8(ini).c_str(), problem.c_str());
    const std::string bytes = tsi::BuildReport(reportData(*session), ini, session->GetClock());
    if (!toFile) return writeOut(bytes, "report");
    std::string reason;
    if (!tsi::WriteFileAtomically(FromUtf8(output), bytes, &reason)) {
        std::fprintf(stderr, "tellan: the report could not be written to %s: %s (the file is as it was)\n", output.c_str(),
                     reason.c_str());
        return kExitDevice;
    }
    return kExitOk;
}

} // namespace

int run(int argc, char** argv)
{
    CLI::App app{"tellan: service tools for Tellan lung-function devices on a serial or USB port.", "tellan"};
    app.set_version_flag("--version", std::string("tellan ") + TELLAN_VERSION);
    app.footer(kFooter);
    // Zero subcommands pass the parser so that run can answer with its own message. At most one is
    // allowed, which is why stream and watch can bind their options to the same variables.
    app.require_subcommand(0, 1);

    std::string portText;
    // Each subcommand gets its own --port option, but all of them write to portText. The pointers
    // are kept because only an option's count tells an empty value from an absent one.
    std::vector<CLI::Option*> portOptions;
    auto portOption = [&](CLI::App* sub) {
        portOptions.push_back(sub->add_option("-p,--port", portText, "the device's port (see PORT below)")->type_name("PORT"));
    };

    CLI::App* ports = app.add_subcommand("ports", "List the device manager's ports and every serial device node, "
                                                  "with USB ids and whether this user may open each");

    // info and report read the records and write the report through the system information
    // core that the device manager's dialog uses: the same code, not a copy.
    bool json = false;
    CLI::App* info = app.add_subcommand("info", "Read the device's identity, firmware, bootloader and connector board "
                                                "versions, box type, hardware settings and usage statistics as the device "
                                                "manager's system information window reads them.  Read-only: unlike that "
                                                "window, it does not set the device's clock");
    portOption(info);
    info->add_flag("-j,--json", json, "print one JSON object (format \"tellan-info 1\", described in tellan(1)) "
                                      "instead of text");

    std::string reportOutput, reportDate;
    CLI::App* report = app.add_subcommand("report", "Write the system information report byte for byte as the device "
                                                    "manager's Save Report writes it (labels from Report.ini in the program "
                                                    "directory; Windows-1252, CR LF).  Read-only: the device's clock is not "
                                                    "set");
    portOption(report);
    report->add_option("-o,--output", reportOutput, "write the report to FILE instead of standard output; FILE is "
                                                    "replaced at once, and left as it was when it cannot be")
        ->type_name("FILE");
    report->add_option("--date", reportDate, "print DATETIME, a local time YYYY-MM-DD HH:MM:SS, in the report's date line "
                                             "instead of the time of reading (reproducible reports)")
        ->type_name("DATETIME")
        ->check(CLI::Validator(
            [](std::string& text) {
                std::string error;
                return parseLocalTime(text, &error) ? std::string() : error;
            },
            ""));

    std::vector<std::string> getArgs;
    CLI::App* get = app.add_subcommand("get", "Read device parameters and print them as NAME=VALUE");
    portOption(get);
    get->add_option("CODE", getArgs, "parameter numbers or names")->required()->type_name("CODE");
    get->footer(parameterNames() + "\n\n" + kFooter);

    std::vector<std::string> setArgs;
    CLI::App* set = app.add_subcommand("set", "Write device parameters, read each back and report a mismatch");
    portOption(set);
    set->add_option("ASSIGNMENT", setArgs, "CODE=VALUE, VALUE 0 to 65535 (decimal or 0x) or -32768 to -1")
        ->required()
        ->type_name("CODE=VALUE");
    set->footer(parameterNames() + "\n\n" + kFooter);

    bool dryRun = false;
    CLI::App* upload = app.add_subcommand("upload", "Upload the stored calibration (CalibPFT.ini) as the control panel does "
                                                    "before it opens; read every parameter back, and restore the previous "
                                                    "values when any differs");
    portOption(upload);
    upload->add_flag("-n,--dry-run", dryRun, "print the parameter writes without opening the port");

    std::string signalList, output;
    unsigned rate = 0;
    bool raw = false, reconnect = false;
    double duration = 0;
    CLI::App* stream = app.add_subcommand("stream", "Record live samples as CSV with a self-describing header, until "
                                                    "the duration ends or SIGINT/SIGTERM");
    portOption(stream);
    stream->add_option("-s,--signals", signalList, "signals to record, comma-separated codes or names "
                                                   "(default: the enabled signals of CalibPFT.ini)")
        ->type_name("LIST");
    stream->add_option("-r,--rate", rate, "samples per second of each signal (default: the control panel's timer rate)")
        ->check(CLI::Range(100u, 1000u))
        ->type_name("N");
    stream->add_flag("--raw", raw, "ask the device for raw samples (no gains or base line applied)");
    stream->add_option("-d,--duration", duration, "stop after S seconds (default: until stopped)")
        ->check(CLI::Range(0.001, 1e9))
        ->check(kFinite)
        ->type_name("S");
    stream->add_option("-o,--output", output, "write the CSV to FILE instead of standard output")->type_name("FILE");
    stream->add_flag("--reconnect", reconnect, "when the device vanishes, wait for it and resume only when the same "
                                               "serial number answers, marking the gap");

    CLI::App* watch = app.add_subcommand("watch", "Show the live values of the signals once a second, calibrated as the "
                                                  "control panel shows them, until the duration ends or SIGINT/SIGTERM");
    portOption(watch);
    watch->add_option("-s,--signals", signalList, "signals to show, comma-separated codes or names "
                                                  "(default: the enabled signals of CalibPFT.ini)")
        ->type_name("LIST");
    watch->add_option("-r,--rate", rate, "samples per second of each signal (default: the control panel's timer rate)")
        ->check(CLI::Range(100u, 1000u))
        ->type_name("N");
    watch->add_flag("--raw", raw, "ask the device for raw samples and show them in raw units");
    watch->add_option("-d,--duration", duration, "stop after S seconds (default: until stopped)")
        ->check(CLI::Range(0.001, 1e9))
        ->check(kFinite)
        ->type_name("S");

    CLI::App* doctor = app.add_subcommand("doctor", "Check, step by step, why a port does or does not reach the device, "
                                                    "with a fix for each problem");
    portOption(doctor);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 reports --help and --version through the same exception, and exit returns 0 for
        // them after printing. Its other codes are folded into 2 to keep to the documented exit
        // codes.
        return app.exit(e) == 0 ? kExitOk : kExitUsage;
    }

    // Output files are named relative to where the user is: the device core makes the program
    // directory the current one when it reads its files.
    for (std::string* file : {&output, &reportOutput}) {
        std::error_code ec;
        // An empty name and "-" both mean standard output and must stay as they are. Otherwise, in
        // /data, "run.csv" becomes /data/run.csv; the file need not exist yet.
        if (!file->empty() && *file != "-") *file = std::filesystem::absolute(*file, ec).string();
    }

    if (app.get_subcommands().empty()) {
        std::fprintf(stderr, "tellan: name a subcommand: ports, info, report, get, set, upload, stream, watch or doctor "
                             "(see tellan --help)\n");
        return kExitUsage;
    }
    // Handled before the language and the port choice, so the listing works even when the stored
    // port setting is unusable.
    if (*ports) {
        printPorts(stdout);
        return kExitOk;
    }
    setLanguage();
    // A port given is checked even where none is opened; the stored one only when it is needed.
    const bool portGiven = std::any_of(portOptions.begin(), portOptions.end(), [](const CLI::Option* o) { return o->count() > 0; });
    const bool needsPort = !(*upload && dryRun);
    // For "upload --dry-run" without --port the stored setting is not read and port stays empty,
    // which is no error. With a bad --port the same command ends with exit code 2. Past the next
    // two lines port holds a value, and the dispatch below dereferences it without asking.
    const auto port = portGiven || needsPort ? choosePort(portGiven, portText) : std::nullopt;
    if ((portGiven || needsPort) && !port) return kExitUsage;
    if (!needsPort) return doUpload(nullptr, true);
    if (*info) return doInfo(*port, json);
    if (*report) return doReport(*port, reportOutput, reportDate);
    if (*get) return doGet(*port, getArgs);
    if (*set) return doSet(*port, setArgs);
    if (*upload) return doUpload(&*port, false);
    if (*stream) return doStream(*port, signalList, rate, raw, duration, output, reconnect);
    if (*watch) return doWatch(*port, signalList, rate, raw, duration);
    if (*doctor) {
        int rc = kExitOk;
        // runDoctor sets rc through its reference while it makes the list, before printChecks
        // runs, so rc is read only afterwards.
        printChecks(runDoctor(*port, rc), stdout);
        return rc;
    }
    return kExitUsage;
}

} // namespace tellan::cli
