// devsim: the simulated device on a pseudo-terminal.  Prints the terminal's path (first line)
// and serves until SIGINT or SIGTERM.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "devsim/simulator.h"
#include "link/frame.h"

using namespace tellan::devsim;

namespace {

// Parses the command line into one Options value and runs a Simulator with it until a stop signal
// arrives. Arguments take effect from left to right, so --serial after --machine edits the loaded
// record, while --machine after --serial replaces the edit. The stop signals are blocked before
// the simulator starts its thread, and the main thread then waits for them. The terminal's path
// goes to standard output; error messages and the closing counters go to standard error. The exit
// code is 2 for a bad command line and 1 when the simulator does not start.
void usage(FILE* to)
{
    // The single %s takes the text of faultHelp(), whose last line brings its own newline. A
    // percent sign added to this text must be written twice.
    std::fprintf(to,
                 "usage: devsim [options]\n"
                 "Simulated PFT device: prints the pseudo-terminal to connect to, serves until stopped.\n"
                 "\n"
                 "  --link PATH               also make PATH a symbolic link to the terminal\n"
                 "  --system FILE             system record: 200 bytes in device order\n"
                 "  --machine FILE            machine record: 32 bytes in device order\n"
                 "  --part TEXT               part number of the machine record (Pddddd-dd-dd)\n"
                 "  --serial N                serial number of the machine record\n"
                 "  --date DD/MM/YYYY         production date of the machine record\n"
                 "  --identity stored|blank   whether an identity is stored (default stored)\n"
                 "  --identity-write lock|accept\n"
                 "                            lock: a stored identity refuses writes with 89 (default)\n"
                 "  --reply-form refuse|message\n"
                 "                            a refused record write: NAK (default) or error reply message\n"
                 "  --eeprom-fault            record writes fail with 24\n"
                 "  --version N|none          connector board version in hundredths (default 120);\n"
                 "                            none: its query goes unanswered\n"
                 "  --baud N                  pace what the device sends like a serial line of N baud\n"
                 "  --pattern                 real-time samples count 0, 1, 2 ... instead of waves\n"
                 "  --fault SPEC              inject a fault (repeatable):\n%s"
                 "  --help                    this text\n",
                 faultHelp());
}

// Copies the file only when it holds exactly n bytes, so `into` keeps its old content on failure.
// The content itself is not checked here.
bool readFile(const char* path, std::uint8_t* into, std::size_t n)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    // A file that could not be opened has the stream's fail bit set and is turned away here,
    // before its size is looked at.
    if (!in.good() && !in.eof()) return false;
    if (bytes.size() != n) {
        std::fprintf(stderr, "devsim: %s holds %zu bytes, not %zu\n", path, bytes.size(), n);
        return false;
    }
    std::memcpy(into, bytes.data(), n);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    Options opt;
    std::string linkPath;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument as the option's value and moves i past it, so a branch must call
        // this exactly once. At the end of the line the program exits with 2.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "devsim: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--help" || a == "-h") {
            usage(stdout);
            return 0;
        } else if (a == "--link") {
            linkPath = value();
        } else if (a == "--system") {
            if (!readFile(value(), opt.systemRecord.data(), opt.systemRecord.size())) return 2;
        } else if (a == "--machine") {
            if (!readFile(value(), opt.machineRecord.data(), opt.machineRecord.size())) return 2;
        } else if (a == "--part") {
            const std::string p = value();
            // The part number has bytes 2 to 15. Clearing all 14 and copying at most 13 leaves a
            // terminating zero for a text of any length: the 12 characters of P20420-02-10 fill
            // bytes 2 to 13.
            std::memset(&opt.machineRecord[2], 0, 14);
            std::memcpy(&opt.machineRecord[2], p.data(), std::min<std::size_t>(p.size(), 13));
            // The check byte covers bytes 0 to 30, so it has to be computed again after a field
            // has changed.
            setCheckByte(opt.machineRecord);
        } else if (a == "--serial") {
            tellan::link::putU32(&opt.machineRecord[16], std::uint32_t(std::strtoul(value(), nullptr, 10)));
            setCheckByte(opt.machineRecord);
        } else if (a == "--date") {
            const std::string d = value();
            // Bytes 20 to 30 hold ten characters of date and a zero. Byte 31 is the check byte and
            // stays outside this range.
            std::memset(&opt.machineRecord[20], 0, 11);
            std::memcpy(&opt.machineRecord[20], d.data(), std::min<std::size_t>(d.size(), 10));
            setCheckByte(opt.machineRecord);
        } else if (a == "--identity") {
            const std::string v = value();
            // The comma expression prints the usage text and then makes 2 the value returned from
            // main.
            if (v != "stored" && v != "blank") return usage(stderr), 2;
            opt.identityStored = v == "stored";
        } else if (a == "--identity-write") {
            const std::string v = value();
            if (v != "lock" && v != "accept") return usage(stderr), 2;
            opt.identityWrite = v == "lock" ? IdentityWrite::LockOnce : IdentityWrite::Accept;
        } else if (a == "--reply-form") {
            const std::string v = value();
            if (v != "refuse" && v != "message") return usage(stderr), 2;
            opt.replyForm = v == "refuse" ? ReplyForm::Refuse : ReplyForm::Message;
        } else if (a == "--eeprom-fault") {
            opt.eepromFault = true;
        } else if (a == "--version") {
            const std::string v = value();
            // An empty optional leaves the version query unanswered, which differs from version 0,
            // a value that is answered.
            if (v == "none")
                opt.connectorVersion.reset();
            else
                opt.connectorVersion = std::uint16_t(std::strtoul(v.c_str(), nullptr, 10));
        } else if (a == "--baud") {
            // 9600 baud gives 960 bytes a second. The division drops the remainder, so a value
            // below 10 gives 0, which means no pacing.
            opt.bytesPerSecond = unsigned(std::strtoul(value(), nullptr, 10) / 10);   // 8N1: ten bits a byte
        } else if (a == "--pattern") {
            opt.testPattern = true;
        } else if (a == "--fault") {
            std::string error;
            // parseFault changes only the fault it names, so repeated --fault options add up in
            // opt.faults; "none" empties the set again.
            if (!parseFault(value(), opt.faults, &error)) {
                std::fprintf(stderr, "devsim: %s\n", error.c_str());
                return 2;
            }
        } else {
            std::fprintf(stderr, "devsim: unknown option %s\n", a.c_str());
            usage(stderr);
            return 2;
        }
    }

    // Signals go to sigwait below, not to the service thread.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // A new thread inherits its creator's signal mask, so this has to come before sim.start(). A
    // signal that arrives before sigwait is reached stays pending and is taken there.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    Simulator sim(opt);
    if (!sim.start()) return 1;
    // symlink does not replace an existing name, so an old entry is removed first. A link that
    // cannot be made is reported, and the device serves all the same.
    if (!linkPath.empty()) {
        ::unlink(linkPath.c_str());
        if (::symlink(sim.slavePath().c_str(), linkPath.c_str()) != 0) {
            std::fprintf(stderr, "devsim: cannot link %s: %s\n", linkPath.c_str(), std::strerror(errno));
            // With the path emptied, the unlink at the end does not touch a name this run did not
            // create.
            linkPath.clear();
        }
    }
    std::printf("%s\n", sim.slavePath().c_str());
    // Output to a pipe is buffered; without the flush a program waiting for the path would not get
    // it while this one sits in sigwait.
    std::fflush(stdout);

    int sig = 0;
    sigwait(&stopSignals, &sig);
    // Stopping joins the service thread, so the counters read next are final.
    sim.stop();
    if (!linkPath.empty()) ::unlink(linkPath.c_str());
    const Stats s = sim.stats();
    std::fprintf(stderr, "devsim: %llu requests, %llu answers, %llu samples sent, %llu dropped\n",
                 (unsigned long long)s.requests, (unsigned long long)s.answers, (unsigned long long)s.samplesSent,
                 (unsigned long long)s.samplesDropped);
    return 0;
}
