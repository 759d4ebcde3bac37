// devsim's command line (CLI11) and its service loop.
#include "devsim/cli.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tellan::devsim {

namespace {

// Exactly `size` bytes from a regular file.
bool readRecordFile(const std::string& path, std::span<std::uint8_t> into, std::string& error)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        error = path + (std::filesystem::exists(path, ec) ? " is not a regular file" : " does not exist");
        return false;
    }
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size != into.size()) {
        error = path + " holds " + (ec ? std::string("an unknown number of") : std::to_string(size)) + " bytes, not " +
                std::to_string(into.size());
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(into.data()), std::streamsize(into.size()))) {
        error = path + " cannot be read";
        return false;
    }
    return true;
}

std::string faultCheck(const std::string& text)
{
    Faults f;
    std::string error;
    return parseFault(text, f, &error) ? std::string() : error;
}

} // namespace

int parseCommandLine(int argc, const char* const* argv, ProgramOptions& out, std::ostream& output, std::ostream& errors)
{
    CLI::App app{"Simulated PFT device: prints the pseudo-terminal to connect to, serves until stopped.", "devsim"};
    app.set_help_flag("-h,--help", "this text");
    Options& o = out.device;
    std::string systemFile, machineFile, part, date, identity, identityWrite, replyForm, version;
    std::optional<std::uint32_t> serial;
    std::vector<std::string> sets, faults;
    unsigned baud = 0;

    app.add_option("--link", out.linkPath, "also make PATH a symbolic link to the terminal (only a link is replaced)")
        ->type_name("PATH");
    app.add_option("--system", systemFile, "system record: 200 bytes in device order")->type_name("FILE");
    app.add_option("--machine", machineFile, "machine record: 32 bytes in device order")->type_name("FILE");
    app.add_option("--part", part, "part number of the machine record (Pddddd-dd-dd)")->type_name("TEXT");
    app.add_option("--serial", serial, "serial number of the machine record")->type_name("N");
    app.add_option("--date", date, "production date of the machine record")->type_name("DD/MM/YYYY");
    app.add_option("--set", sets, "a record field by its name (link/records.h), e.g. switch_on_count=65535; repeatable")
        ->type_name("FIELD=VALUE");
    app.add_option("--identity", identity, "whether an identity is stored (default stored)")
        ->check(CLI::Validator(CLI::IsMember({"stored", "blank"})).description(""))
        ->type_name("stored|blank");
    app.add_option("--identity-write", identityWrite, "lock: a stored identity refuses writes with 89 (default)")
        ->check(CLI::Validator(CLI::IsMember({"lock", "accept"})).description(""))
        ->type_name("lock|accept");
    app.add_option("--reply-form", replyForm, "a refused record write: NAK (default) or error reply message")
        ->check(CLI::Validator(CLI::IsMember({"refuse", "message"})).description(""))
        ->type_name("refuse|message");
    app.add_flag("--eeprom-fault", o.eepromFault, "record writes fail with 24");
    app.add_option("--connector-version", version,
                   "connector board version in hundredths (default 120); none: its query goes unanswered")
        ->type_name("N|none");
    auto* versionOpt = app.add_option("--version", version, "the program's version; with a value, as --connector-version")
                           ->expected(0, 1)
                           ->type_name("[N|none]");
    app.add_option("--baud", baud, "pace what the device sends like a serial line of N baud")
        ->check(CLI::Validator(CLI::Range(1u, 100000000u)).description(""))
        ->type_name("N");
    auto* patternOpt = app.add_flag("--pattern", o.testPattern, "real-time samples count 0, 1, 2 ... instead of waves");
    std::string replayFile, gaps;
    double speed = 1.0;
    auto* replayOpt =
        app.add_option("--replay", replayFile,
                       "stream a recording of 'tellan stream' instead of waves: its raw samples at their recorded "
                       "times, from its start whenever a test starts, then nothing; rows of signals not enabled are "
                       "passed over, and the timer rate and mode change nothing")
            ->type_name("FILE")
            ->excludes(patternOpt);
    app.add_option("--speed", speed, "replay X times as fast as recorded (default 1)")
        ->check(CLI::Validator(CLI::Range(0.01, 1000.0)).description(""))
        ->check(CLI::Validator(
            [](std::string& text) {
                // The range lets a NaN through: it compares false with both ends.
                return std::isfinite(std::strtod(text.c_str(), nullptr)) ? std::string() : text + " is not a number";
            },
            ""))
        ->needs(replayOpt)
        ->type_name("X");
    app.add_option("--gaps", gaps, "where the recording marks the device away: pause as long (default), or skip it")
        ->check(CLI::Validator(CLI::IsMember({"pause", "skip"})).description(""))
        ->needs(replayOpt)
        ->type_name("pause|skip");
    std::string faultList = faultHelp();
    faultList.pop_back();   // the help ends the option's line itself
    app.add_option("--fault", faults, "inject a fault (repeatable):\n" + faultList)
        ->check(CLI::Validator(faultCheck, "", "fault"))
        ->type_name("SPEC");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        output << app.help();
        return 0;
    } catch (const CLI::ParseError& e) {
        errors << "devsim: " << e.what() << "\nRun with --help for more information.\n";
        return 2;
    }
    auto bad = [&](const std::string& why) {
        errors << "devsim: " << why << "\n";
        return 2;
    };
    if (versionOpt->count() && version.empty()) {
        output << "devsim " << TELLAN_VERSION << "\n";
        return 0;
    }
    std::string error;
    if (!systemFile.empty() && !readRecordFile(systemFile, o.systemRecord, error)) return bad("--system: " + error);
    if (!machineFile.empty() && !readRecordFile(machineFile, o.machineRecord, error)) return bad("--machine: " + error);
    if (!part.empty() && !setRecordField(o, "part_number", part, &error)) return bad("--part " + part + ": " + error);
    if (serial && !setRecordField(o, "serial_number", std::to_string(*serial), &error)) return bad("--serial: " + error);
    if (!date.empty() && !setRecordField(o, "production_date", date, &error)) return bad("--date " + date + ": " + error);
    for (const std::string& s : sets) {
        const auto eq = s.find('=');
        if (eq == std::string::npos) return bad("--set " + s + ": FIELD=VALUE");
        if (!setRecordField(o, s.substr(0, eq), s.substr(eq + 1), &error)) return bad("--set " + s + ": " + error);
    }
    if (!identity.empty()) o.identityStored = identity == "stored";
    if (!identityWrite.empty()) o.identityWrite = identityWrite == "lock" ? IdentityWrite::LockOnce : IdentityWrite::Accept;
    if (!replyForm.empty()) o.replyForm = replyForm == "refuse" ? ReplyForm::Refuse : ReplyForm::Message;
    if (version == "none") {
        o.connectorVersion.reset();
    } else if (!version.empty()) {
        char* end = nullptr;
        errno = 0;
        const unsigned long v = std::strtoul(version.c_str(), &end, 10);
        if (version[0] < '0' || version[0] > '9' || errno || *end || v > 0xFFFF)
            return bad("--connector-version " + version + ": a number from 0 to 65535, or none");
        o.connectorVersion = std::uint16_t(v);
    }
    if (baud) o.bytesPerSecond = std::max(1u, baud / 10);   // 8N1: ten bits a byte
    if (!replayFile.empty()) {
        out.device.replay = loadRecording(replayFile, &error);
        if (!out.device.replay) return bad("--replay: " + error);
        out.replayFile = replayFile;
    }
    out.device.replayOptions.speed = speed;
    if (gaps == "skip") out.device.replayOptions.gaps = GapReplay::Skip;
    for (const std::string& f : faults) parseFault(f, o.faults);
    return -1;
}

bool makeTerminalLink(const std::string& linkPath, const std::string& target, std::string* error)
{
    struct stat st{};
    if (::lstat(linkPath.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            if (error) *error = linkPath + " exists and is not a symbolic link; it is left as it is";
            return false;
        }
        if (::unlink(linkPath.c_str()) != 0 && errno != ENOENT) {
            if (error) *error = "cannot replace " + linkPath + ": " + std::strerror(errno);
            return false;
        }
    }
    if (::symlink(target.c_str(), linkPath.c_str()) != 0) {
        if (error) *error = "cannot link " + linkPath + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void removeTerminalLink(const std::string& linkPath, const std::string& target)
{
    std::error_code ec;
    if (std::filesystem::is_symlink(linkPath, ec) && std::filesystem::read_symlink(linkPath, ec) == target)
        ::unlink(linkPath.c_str());
}

int runProgram(int argc, char** argv)
{
    ProgramOptions opt;
    if (const int rc = parseCommandLine(argc, argv, opt, std::cout, std::cerr); rc >= 0) return rc;

    // Signals go to sigwait below, not to the service thread.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    Simulator sim(opt.device);
    if (!sim.start()) return 1;
    const std::string terminal = sim.slavePath();
    if (!opt.linkPath.empty()) {
        std::string error;
        if (!makeTerminalLink(opt.linkPath, terminal, &error)) {
            std::fprintf(stderr, "devsim: --link: %s\n", error.c_str());
            return 2;
        }
    }
    std::printf("%s\n", terminal.c_str());
    std::fflush(stdout);
    if (const auto& rec = opt.device.replay) {
        std::string codes;
        for (std::uint8_t c : rec->codes) codes += (codes.empty() ? "" : ",") + std::to_string(c);
        std::fprintf(stderr, "devsim: replaying %s: %zu samples of signals %s over %.3f s (recorded at %u/s), at speed %g%s\n",
                     opt.replayFile.c_str(), rec->rows.size(), codes.c_str(), rec->duration(), rec->rate,
                     opt.device.replayOptions.speed, rec->complete ? "" : "; it has no \"# end:\" line (cut short)");
    }

    int sig = 0;
    sigwait(&stopSignals, &sig);
    sim.stop();
    if (!opt.linkPath.empty()) removeTerminalLink(opt.linkPath, terminal);
    const Stats s = sim.stats();
    std::fprintf(stderr, "devsim: %llu requests, %llu answers, %llu samples sent, %llu dropped\n",
                 (unsigned long long)s.requests, (unsigned long long)s.answers, (unsigned long long)s.samplesSent,
                 (unsigned long long)s.samplesDropped);
    if (opt.device.replay && s.replayRestarts == 0)
        std::fprintf(stderr, "devsim: no test was started: the recording was not served\n");
    else if (opt.device.replay)
        std::fprintf(stderr, "devsim: the recording began %llu times%s; %llu recorded samples passed over (signals not enabled)\n",
                     (unsigned long long)s.replayRestarts, s.replayFinished ? " and was served to its end" : "",
                     (unsigned long long)s.replayPassedOver);
    return 0;
}

} // namespace tellan::devsim
