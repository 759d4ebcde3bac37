// tellan-probe: a headless look at a connected device.  Opens the port, starts communication
// and uploads the stored calibration as the control panel does, enables the signals of
// CalibPFT.ini, and prints their live, calibrated values once a second.
//
//   tellan-probe [--port 1..4|70] [--seconds N] [--raw]
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "brevan/calibsignal.h"
#include "brevan/orvikpft.h"
#include "brevan_strings.h"
#include "link/dravo.h"
#include "platform/ini.h"
#include "platform/multires.h"
#include "platform/stringpath.h"

namespace {

// Set by the signal handler and polled by the main loop. This is the type the language lets a
// handler write to.
volatile std::sig_atomic_t g_stop = 0;

// The probe reads the device object's link the way the control panel does.
class ProbeDevice : public COrvikPFT
{
public:
    CDevice* port() const { return m_pDevice; }
    CDravo* link() const { return m_pDravo; }
};

// One row of the output, kept under its signal code. The signal holds only the latest sample,
// while samples counts from the start and not per second.
struct Shown
{
    CCalibSignal signal;
    long long samples = 0;
};

// Returns the exit code for bad arguments, so that main can return the call itself. The other
// codes are 1 for a port that does not open and 0 for a finished run.
int usage()
{
    std::fprintf(stderr, "usage: tellan-probe [--port 1..4|70] [--seconds N] [--raw]\n"
                         "  --port     COM port number, or 70 for USB (default 1)\n"
                         "  --seconds  how long to show live values (default 10)\n"
                         "  --raw      show raw device values instead of calibrated ones\n");
    return 2;
}

} // namespace

// The order matters: the port is opened and the calibration uploaded first, then the signals are
// chosen, and only then is the output mode set and the reading loop entered.
int main(int argc, char** argv)
{
    int port = 1, seconds = 10;
    bool raw = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option that comes last, without its value, fails this test and ends in the usage
        // text.
        if ((a == "--port" || a == "--seconds") && i + 1 < argc) {
            char* end = nullptr;
            const long v = std::strtol(argv[++i], &end, 10);
            // Trailing characters are refused, so "10s" is an error and not 10. The upper bound
            // keeps the value well within an int.
            if (!end || *end || v < 0 || v > 100000) return usage();
            (a == "--port" ? port : seconds) = int(v);
        } else if (a == "--raw") {
            raw = true;
        } else {
            return usage();
        }
    }
    // The handlers only raise the flag. The loop sees it and ends, so the test is still stopped
    // and the port closed on Ctrl+C.
    std::signal(SIGINT, [](int) { g_stop = 1; });
    std::signal(SIGTERM, [](int) { g_stop = 1; });

    if (!MultiRes().SetLanguage(nullptr, 1, 0))
        std::fprintf(stderr, "tellan-probe: no language loaded: %s\n", MultiRes().LoadProblem().c_str());
    CMultiResHelper library(RES_MODULE, brevanResModule());

    ProbeDevice device;
    if (!device.OpenCommunicationPort(nullptr, port)) return 1;
    std::printf("port %s open; starting communication and uploading the calibration\n",
                port == 70 ? "USB" : ("COM" + std::to_string(port)).c_str());
    if (!device.PrepareControlPanel()) std::printf("warning: the device did not start its test\n");

    // The enabled signals of the private set, in file order, as the control panel sends them.
    CIni ini;
    CStringArray keys;
    ini.GetEntryNames(keys, IDS_ENABLED_SIGNALS);
    std::map<unsigned, Shown> shown;
    std::vector<unsigned char> list;
    for (const auto& key : keys) {
        if (ini.GetProfileStringW(L"Enabled signals", key.c_str()) != L"1") continue;
        CCalibSignal s(IDS_ENABLED_SIGNALS, key.c_str(), ini);
        // Keys are hexadecimal: "10" is code 16 and "1F" is 31. A key such as "20", code 32, is
        // passed over by the next line.
        const unsigned code = unsigned(std::wcstoul(key.c_str(), nullptr, 16));
        if (code > 31) continue;
        list.push_back((unsigned char)code);
        // The map sorts the printed rows by code, while list keeps the order of the file for the
        // device.
        shown[code].signal = s;
    }
    if (list.empty()) {
        device.ModeChange(2, 0);
        // Say which file, and whether it is missing, unreadable or empty rather than without signals.
        const std::string file = ToUtf8(ini.GetPath());
        CStringArray sections;
        if (const std::string problem = CIni::FileProblem(ini.GetPath()); !problem.empty())
            std::printf("no signal is enabled: %s %s\n", file.c_str(), problem.c_str());
        else if (ini.GetSectionNames(sections) == 0)
            std::printf("no signal is enabled: %s is empty\n", file.c_str());
        else
            std::printf("no signal is enabled in %s\n", file.c_str());
    } else {
        // Ends the list. No signal can have this value, since codes above 31 were left out.
        list.push_back(32);
        device.ModeChange(2, 2);
        unsigned short reply = 0;
        device.link()->SendData(device.port(), 0x2003, list.data(), int(list.size()), &reply);
    }
    // 250 is used when the file has no such entry.
    SendParamWord(device.port(), device.link(), 0x801, ini.GetProfileIntW(L"Control Panel Settings", L"Timer rate", 250));
    // The device is told which form to send, and the loop below has to format with the same raw
    // flag.
    device.ModeChange(0, raw ? 0 : 1);

    // The steady clock keeps the run length right even if the system time is changed. With 0
    // seconds the loop body never runs.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    auto nextPrint = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    DravoMessage msg;
    while (!g_stop && std::chrono::steady_clock::now() < end && device.IsPortOpen()) {
        // Messages of another kind are read and dropped. The print check below runs whether or not
        // a message came, so the rows appear even from a silent device.
        if (device.link()->GetMessageW(device.port(), &msg) && msg.Kind() == 0xFE) {
            unsigned short code = 0;
            const short sample = CDravo::GetRT(&msg, &code);
            // Uses find because indexing the map would add an empty row for a code that was not
            // enabled.
            auto it = shown.find(code);
            if (it != shown.end()) {
                it->second.signal.SetRawValue(sample);
                ++it->second.samples;
            }
        }
        if (std::chrono::steady_clock::now() >= nextPrint) {
            // Counts on from the planned time and not from now, so delays do not add up: a print
            // due at 3 s but made at 3.2 s is followed by one at 4 s.
            nextPrint += std::chrono::seconds(1);
            for (auto& [code, s] : shown) {
                const CString name = s.signal.GetName().empty() ? s.signal.GetKey() : s.signal.GetName();
                std::printf("  %-24s %12s %-6s (%lld samples)\n", ToUtf8(name).c_str(),
                            ToUtf8(s.signal.FormatValue(raw)).c_str(),
                            ToUtf8(raw ? s.signal.GetRawUM() : s.signal.GetUM()).c_str(), s.samples);
            }
            std::printf("\n");
            // Output to a pipe or file is buffered in blocks; flushing lets a reader see each
            // round at once.
            std::fflush(stdout);
        }
    }
    // Reached however the loop ended, by time, signal or a closed port. The test is ended before
    // the port is given up.
    device.EndTest();
    device.ClosePort();
    std::printf("done\n");
    return 0;
}
