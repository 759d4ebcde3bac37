// The application object of a dialog-based program and the services the user interface
// installs for the layers below it (message boxes, the save-file dialog, the busy cursor, the
// language picker).
//
//     class CMyApp : public CWinApp { BOOL InitInstance() override; };
//     int main(int argc, char** argv) { CMyApp app; return app.Run(argc, argv); }
#pragma once

#include "platform/ui/wnd.h"

class QApplication;

class PLATFORM_GUI_EXPORT CWinApp
{
public:
    explicit CWinApp(const wchar_t* appName = nullptr);
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    // Creates the Qt application (unless one exists), installs the user interface's services,
    // runs InitInstance and then ExitInstance; returns ExitInstance's code.  A dialog-based
    // program does all its work in InitInstance and returns FALSE from it.
    int Run(int& argc, char** argv);
    virtual BOOL InitInstance();
    virtual int ExitInstance();

    HICON LoadIcon(UINT id) const;

    CWnd* m_pMainWnd = nullptr;
    CString m_pszAppName;
    int m_exitCode = 0;
};

PLATFORM_GUI_EXPORT CWinApp* AfxGetApp();
PLATFORM_GUI_EXPORT CWnd* AfxGetMainWnd();
// The common controls need no set-up here; kept for the programs' start-up sequence.
PLATFORM_GUI_EXPORT BOOL InitCommonControls();

// An icon of the compiled-in resources by id (see dlgtemplate.h); null when there is none.
// Icons live as long as the process.
PLATFORM_GUI_EXPORT HICON LoadIcon(UINT id);
// The icon's size in pixels (empty for a null handle).
PLATFORM_GUI_EXPORT CSize IconSize(HICON icon);

namespace tellan::ui {

// Installs the Qt message service, the busy cursor hook of CCurs and the language picker of
// CMultiRes.  CWinApp::Run does it; tests that want the real services call it themselves.
PLATFORM_GUI_EXPORT void InstallServices();
PLATFORM_GUI_EXPORT void RemoveServices();
// The language picker: a modal list of the language files' names; the chosen code, or empty.
PLATFORM_GUI_EXPORT CString PickLanguage(const CStringArray& codes, HWND owner);

} // namespace tellan::ui
