// calib_host: a host program of the calibration interface, the example an integrator reads
// first (docs/calibration-interface.md).  It opens a window, begins a calibration on it through
// CCalib1632 on the port of its command line, shows the library's calibration menu and forwards
// its commands, and shows signal values read through cBxbGetSignalValue once a second.
//
//     calib_host --port 70                        # USB; --port 3 is COM3
//     calib_host --port 3 --read 2063:30 --read 2049
//     calib_host --port 70 --choose 32774 --choose 32778   # menu commands, one a second
//     calib_host --port 70 --batch ...            # messages printed, not shown
//
// It prints what it does on standard output ("begin: true", "values: ...", "command 32774: 0",
// "stopped") and ends when the calibration stops or its window is closed.
#include <CLI/CLI.hpp>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <deque>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "brevan/calib1632.h"
#include "platform/msgservice.h"
#include "platform/stringpath.h"
#include "platform/ui/app.h"
#include "platform/ui/automation.h"
#include "platform/ui/hostwnd.h"

namespace {

// One value to show: a device parameter, calibrated by the signal configured with its code.
struct Reading
{
    unsigned short param = 0;
    unsigned short signal = 0xFFFF;   // none: the raw reading
};

bool parseReading(const std::string& text, Reading& r)
{
    const auto word = [](const std::string& s, unsigned short& out) {
        if (s.empty() || s.size() > 5 || s.find_first_not_of("0123456789") != std::string::npos) return false;
        const unsigned long v = std::stoul(s);
        if (v > 0xFFFF) return false;
        out = static_cast<unsigned short>(v);
        return true;
    };
    const auto colon = text.find(':');
    if (colon == std::string::npos) return word(text, r.param);
    return word(text.substr(0, colon), r.param) && word(text.substr(colon + 1), r.signal);
}

void say(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// Message boxes of a scripted run (--batch): printed and answered with their first button, so
// that nothing waits for a user.
class PrintedMessages final : public tellan::MessageService
{
public:
    int MessageBox(HWND, const CString& text, const CString&, UINT type) override
    {
        say("message: " + ToUtf8(text));
        switch (type & MB_TYPEMASK) {
        case MB_YESNO:
        case MB_YESNOCANCEL: return IDYES;
        case MB_RETRYCANCEL: return IDRETRY;
        default: return IDOK;
        }
    }
    bool SaveFileDialog(HWND, CString&, const CString&, const CString&) override { return false; }
};

// The host's window: closing it ends the calibration first.
class HostWindow final : public QMainWindow
{
public:
    std::function<void()> onClose;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        if (onClose) onClose();
        event->accept();
    }
};

} // namespace

int main(int argc, char** argv)
{
    CLI::App cli{"A host program of the calibration interface: begins a calibration on its window, shows the "
                 "calibration menu and forwards its commands, and shows signal values once a second.",
                 "calib_host"};
    int port = 1;
    std::vector<std::string> readTexts{"2063:30", "2064:31"};
    std::vector<unsigned int> choices;
    cli.add_option("--port", port, "port number: 70 for USB, n for COMn")->check(CLI::Range(1, 255))->capture_default_str();
    cli.add_option("--read", readTexts, "a value to show: PARAMETER[:SIGNAL], the signal's Factor calibrating it (repeatable)")
        ->check([](const std::string& s) {
            Reading r;
            return parseReading(s, r) ? std::string() : "not PARAMETER[:SIGNAL] with numbers 0 to 65535: " + s;
        })
        ->capture_default_str();
    cli.add_option("--choose", choices, "a command of the calibration menu to choose, one a second after the start, in order "
                                        "(32774 Control Panel, 32776 Results, 32777 Help, 32778 Exit)")
        ->check(CLI::Range(1u, 65535u));
    std::string tour;
    cli.add_option("--tour", tour, "run a scripted tour of the library's dialogs beside the menu commands (tests)")->check(CLI::ExistingFile);
    bool batch = false;
    cli.add_flag("--batch", batch, "print message boxes on standard output and answer them instead of showing them (scripted runs)");
    cli.set_version_flag("--version", "calib_host 1.0");
    try {
        cli.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help and --version end with 0; a bad option or value is named and ends with 2.
        return cli.exit(e) == 0 ? 0 : 2;
    }
    std::vector<Reading> readings;
    for (const auto& t : readTexts) {
        Reading r;
        parseReading(t, r);
        readings.push_back(r);
    }

    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    // Message boxes (the library's port warning) and the busy cursor through Qt.
    tellan::ui::InstallServices();
    PrintedMessages printed;
    if (batch) tellan::SetMessageService(&printed);
    struct Restore
    {
        bool on;
        ~Restore()
        {
            if (on) tellan::SetMessageService(nullptr);
        }
    } restore{batch};

    HostWindow window;
    window.setWindowTitle(QStringLiteral("Calibration host"));
    auto* values = new QLabel(QStringLiteral("No values yet"));
    values->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    values->setMargin(12);
    window.setCentralWidget(values);
    window.resize(480, 240);
    // The window becomes a window of the dialog layer: its HWND is what the library is given.
    CWnd host;
    host.Attach(&window);
    window.show();
    // The control panel is modal: a tour answers its dialogs while a command runs.
    if (!tour.empty() && !tellan::ui::StartTour(tour)) return 2;

    CCalib1632 calib;
    const bool begun = calib.cBxbBeginCalibration(host.m_hWnd, port);
    say(std::string("begin: ") + (begun ? "true" : "false"));
    if (!begun) return 1;

    int exitCode = 0;
    bool inCommand = false;
    bool ended = false;
    const auto stopped = [&] {
        if (ended) return;   // quitting closes the window too
        ended = true;
        say("stopped");
        app.quit();
    };
    // The menu's commands reach the window as WM_COMMAND; the host forwards them.
    for (unsigned int id : {ID_CALIB_CONTROL_PANEL, ID_CALIB_RESULTS, ID_CALIB_HELP, ID_CALIB_EXIT}) {
        host.onCommand(id, [&, id] {
            inCommand = true;
            const long result = calib.cBxbCalibrationCmd(id);
            inCommand = false;
            say("command " + std::to_string(id) + ": " + std::to_string(result));
            if (!calib.cBxbInCalibration(host.m_hWnd)) stopped();
        });
    }
    window.onClose = [&] {
        if (calib.cBxbInCalibration(host.m_hWnd)) calib.cBxbStopCalibration(host.m_hWnd);
        stopped();
    };

    std::deque<unsigned int> script(choices.begin(), choices.end());
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        // While a command runs (the control panel reads the device itself) the host waits.
        if (inCommand || !calib.cBxbInCalibration(host.m_hWnd)) return;
        std::vector<unsigned short> params, signalCodes;
        for (const auto& r : readings) {
            params.push_back(r.param);
            signalCodes.push_back(r.signal);
        }
        // Entries whose read fails keep their value: NaN marks them.
        std::vector<double> read(readings.size(), std::numeric_limits<double>::quiet_NaN());
        const int n = calib.cBxbGetSignalValue(params.data(), signalCodes.data(), read.data(), int(readings.size()));
        QString text;
        std::string line = "values (" + std::to_string(n) + " read):";
        for (size_t i = 0; i < readings.size(); ++i) {
            const QString shown = std::isnan(read[i]) ? QStringLiteral("-") : QString::number(read[i], 'f', 2);
            text += QStringLiteral("Parameter %1").arg(readings[i].param);
            if (readings[i].signal != 0xFFFF) text += QStringLiteral(" (signal %1)").arg(readings[i].signal);
            text += QStringLiteral(": %1\n").arg(shown);
            line += " " + std::to_string(readings[i].param) + "=" + shown.toStdString();
        }
        values->setText(text);
        say(line);

        if (script.empty()) return;
        const unsigned int id = script.front();
        script.pop_front();
        if (!tellan::ui::ChooseMenuCommand(host.m_hWnd, id)) {
            std::fprintf(stderr, "calib_host: the calibration menu has no command %u that can be chosen now\n", id);
            exitCode = 3;
            window.onClose = nullptr;
            calib.cBxbStopCalibration(host.m_hWnd);
            app.quit();
            return;
        }
        say("chose " + std::to_string(id));
    });
    tick.start(1000);

    app.exec();
    tick.stop();
    window.onClose = nullptr;
    if (calib.cBxbInCalibration(host.m_hWnd)) calib.cBxbStopCalibration(host.m_hWnd);
    tellan::ui::RemoveServices();
    return exitCode;
}
