// The device manager's start-up.
#include "testapp.h"

#include <CLI/CLI.hpp>
#include <QTimer>
#include <unistd.h>

#include "platform/msgservice.h"
#include "platform/multires.h"
#include "platform/ui/automation.h"
#include "test_strings.h"
#include "testdlg.h"
#include "tsi/password.h"

CTestApp::CTestApp() : CWinApp(L"Test") {}

BOOL CTestApp::InitInstance()
{
    InitCommonControls();
    CWinApp::InitInstance();

    HINSTANCE self = testResModule();
    bool set = MultiRes().SetLanguage(self, 1, 0);
    if (!set && MultiRes().SelectLanguage(1, nullptr)) set = MultiRes().SetLanguage(self, 1, 0);
    if (!set) {
        AfxMessageBox(L"Risorse non caricate");
        m_exitCode = 1;
        return FALSE;
    }

    CMultiResHelper own(RES_MODULE, self);
    CTestDlg dlg;
    m_pMainWnd = &dlg;
    if (!m_tour.empty() && !tellan::ui::StartTour(m_tour)) {
        m_exitCode = 2;
        m_pMainWnd = nullptr;
        return FALSE;
    }
    if (dlg.DoModal() == -1) m_exitCode = 1;
    m_pMainWnd = nullptr;
    return FALSE;
}

int RunTestProgram(int argc, char** argv)
{
    CLI::App cli{"Tellan Device Manager: the communication port, the device's control panel and its system information.", "Test"};
    std::string tour;
    bool setPassword = false;
    auto* tourOption = cli.add_option("--tour", tour, "run a scripted tour of the dialogs (demonstrations and tests)")
                           ->check(CLI::ExistingFile);
    cli.add_flag(tellan::tsi::kSetPasswordOption, setPassword, tellan::tsi::kSetPasswordHelp)->excludes(tourOption);
    cli.set_version_flag("--version", "Test 1.0");
    try {
        cli.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help and --version end with 0; a bad option or value is named and ends with 2.
        return cli.exit(e) == 0 ? 0 : 2;
    }
    // Works on the settings file alone: no window, no device.
    if (setPassword) return tellan::tsi::SetServicePasswordCommand(STDIN_FILENO, stdout, stderr);
    CTestApp app;
    app.m_tour = tour;
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    return app.Run(qtArgc, qtArgv);
}
