// The application object, icons, and the services the user interface installs below it.
#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QInputDialog>
#include <QThread>
#include <map>
#include <mutex>

#include "icons_p.h"
#include "platform/ini.h"
#include "platform/multires.h"
#include "platform/textutil.h"
#include "platform/ui/app.h"
#include "platform/ui/dlgtemplate.h"
#include "platform/ui/qtmessages.h"
#include "ui_p.h"

using namespace tellan::ui;
using namespace tellan::ui::detail;

struct HICON__
{
    QImage image;
};

namespace {
CWinApp* g_app = nullptr;
}

namespace tellan::ui::detail {
QImage iconImage(HICON icon)
{
    return icon ? icon->image : QImage();
}
} // namespace tellan::ui::detail

HICON LoadIcon(UINT id)
{
    static std::mutex mutex;
    static auto* cache = new std::map<UINT, HICON__*>;   // icons live as long as the process
    std::lock_guard lock(mutex);
    if (auto it = cache->find(id); it != cache->end()) return it->second;
    const std::string file = FindIconFile(id);
    if (file.empty()) return nullptr;
    QImage image(QString::fromStdString(file));
    if (image.isNull()) return nullptr;
    auto* icon = new HICON__{image.convertToFormat(QImage::Format_ARGB32)};
    (*cache)[id] = icon;
    return icon;
}

CSize IconSize(HICON icon)
{
    return icon ? CSize(icon->image.width(), icon->image.height()) : CSize();
}

// As in MFC, the application object is the process's from its construction on.
CWinApp::CWinApp(const wchar_t* appName) : m_pszAppName(appName ? appName : L"")
{
    g_app = this;
}

CWinApp::~CWinApp()
{
    if (g_app == this) g_app = nullptr;
}

BOOL CWinApp::InitInstance()
{
    return TRUE;
}

int CWinApp::ExitInstance()
{
    return m_exitCode;
}

HICON CWinApp::LoadIcon(UINT id) const
{
    return ::LoadIcon(id);
}

int CWinApp::Run(int& argc, char** argv)
{
    std::unique_ptr<QApplication> own;
    if (!QCoreApplication::instance()) own = std::make_unique<QApplication>(argc, argv);
    if (!m_pszAppName.empty()) QCoreApplication::setApplicationName(toQ(m_pszAppName));
    g_app = this;
    InstallServices();
    InitInstance();
    const int code = ExitInstance();
    RemoveServices();
    m_pMainWnd = nullptr;
    return code;
}

CWinApp* AfxGetApp()
{
    return g_app;
}

CWnd* AfxGetMainWnd()
{
    return g_app ? g_app->m_pMainWnd : nullptr;
}

BOOL InitCommonControls()
{
    return TRUE;
}

namespace tellan::ui {

namespace {

void busyCursor(bool busy)
{
    auto apply = [busy] {
        if (busy) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        else QGuiApplication::restoreOverrideCursor();
    };
    auto* app = QCoreApplication::instance();
    if (!app) return;
    if (QThread::currentThread() == app->thread()) apply();
    else QMetaObject::invokeMethod(app, apply, Qt::QueuedConnection);
}

QtMessages& qtMessages()
{
    static QtMessages service;
    return service;
}

} // namespace

void InstallServices()
{
    SetMessageService(&qtMessages());
    CCurs::SetHook(&busyCursor);
    MultiRes().SetPicker(&PickLanguage);
}

void RemoveServices()
{
    if (&Messages() == &qtMessages()) SetMessageService(nullptr);
    CCurs::SetHook(nullptr);
    MultiRes().SetPicker(nullptr);
}

CString PickLanguage(const CStringArray& codes, HWND owner)
{
    if (codes.empty() || !qobject_cast<QApplication*>(QCoreApplication::instance())) return L"";
    QStringList labels;
    for (const CString& code : codes) {
        // Each language file names its language.
        CIni ini(CMultiRes::LanguageDir() + L"/" + code + L".ini");
        const CString name = ini.GetProfileStringW(L"Language", L"Name", L"");
        labels << (name.empty() ? toQ(code) : QStringLiteral("%1 (%2)").arg(toQ(name), toQ(code)));
    }
    QWidget* parent = WidgetFromHandle(owner);
    if (!parent) parent = QApplication::activeModalWidget();
    bool ok = false;
    const QString chosen = QInputDialog::getItem(parent, QStringLiteral("Language"), QStringLiteral("Choose the language of the program:"),
                                                 labels, 0, false, &ok);
    if (!ok) return L"";
    const qsizetype i = labels.indexOf(chosen);
    return i >= 0 ? codes[size_t(i)] : CString();
}

} // namespace tellan::ui
