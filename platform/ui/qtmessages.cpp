// Message boxes and the save-file dialog on Qt.
#include <QApplication>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QTranslator>

#include "platform/multires.h"
#include "platform/ui/qtmessages.h"
#include "platform/ui/wnd.h"
#include "ui_p.h"

using namespace tellan::ui::detail;

namespace tellan::ui {

namespace {

QWidget* ownerWidget(HWND owner)
{
    if (QWidget* w = WidgetFromHandle(owner)) return w->window();
    if (QWidget* w = QApplication::activeModalWidget()) return w;
    return QApplication::activeWindow();
}

// Runs f on the user-interface thread and waits for it.
template <class F>
auto onUiThread(F f)
{
    auto* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) return f();
    decltype(f()) result{};
    QMetaObject::invokeMethod(app, [&] { result = f(); }, Qt::BlockingQueuedConnection);
    return result;
}

// Qt's own texts (the file dialog's, a standard button's) in the program's language, where Qt
// ships a translation for it.  User-interface thread only.
void followLanguage()
{
    static QPointer<QTranslator> translator;
    static QCoreApplication* app = nullptr;
    static CString loaded;
    const CString code = MultiRes().LanguageCode();
    if (app == QCoreApplication::instance() && code == loaded) return;
    app = QCoreApplication::instance();
    loaded = code;
    if (translator) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    if (code.empty() || code == L"en") return;
    auto* t = new QTranslator(app);   // goes with the application
    if (t->load(QStringLiteral("qtbase_") + toQ(code), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(t);
        translator = t;
    } else {
        delete t;
    }
}

// The message box's buttons with their English texts, which the language file translates; without
// a translation there, Qt's own text shows.
struct Button
{
    QMessageBox::StandardButton button;
    int id;
    const wchar_t* english;
};
constexpr Button kOk{QMessageBox::Ok, IDOK, MessageText(L"OK")};
constexpr Button kCancel{QMessageBox::Cancel, IDCANCEL, MessageText(L"Cancel")};
constexpr Button kYes{QMessageBox::Yes, IDYES, MessageText(L"&Yes")};
constexpr Button kNo{QMessageBox::No, IDNO, MessageText(L"&No")};
constexpr Button kAbort{QMessageBox::Abort, IDABORT, MessageText(L"Abort")};
constexpr Button kRetry{QMessageBox::Retry, IDRETRY, MessageText(L"Retry")};
constexpr Button kIgnore{QMessageBox::Ignore, IDIGNORE, MessageText(L"Ignore")};

} // namespace

CString QtFileFilter(const CString& windowsFilter)
{
    // "Text Files (*.txt)|*.txt|All Files (*.*)|*.*||": description, pattern, ...
    QStringList parts = toQ(windowsFilter).split(QLatin1Char('|'));
    while (!parts.isEmpty() && parts.last().isEmpty()) parts.removeLast();
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i];
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        // Qt reads the patterns from the parentheses; add them when the description has none.
        const qsizetype open = description.lastIndexOf(QLatin1Char('('));
        if (open >= 0) description = description.left(open).trimmed();
        filters << QStringLiteral("%1 (%2)").arg(description, patterns);
    }
    return fromQ(filters.join(QStringLiteral(";;")));
}

int QtMessages::MessageBox(HWND owner, const CString& text, const CString& caption, UINT type)
{
    return onUiThread([&]() -> int {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return IDOK;
        followLanguage();
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        switch (type & MB_ICONMASK) {
        case MB_ICONSTOP: icon = QMessageBox::Critical; break;
        case MB_ICONQUESTION: icon = QMessageBox::Question; break;
        case MB_ICONEXCLAMATION: icon = QMessageBox::Warning; break;
        case MB_ICONINFORMATION: icon = QMessageBox::Information; break;
        default: break;
        }
        QMessageBox box(icon, toQ(caption), toQ(text), QMessageBox::NoButton, ownerWidget(owner));
        box.setTextFormat(Qt::PlainText);
        box.setWindowModality(Qt::ApplicationModal);
        std::vector<Button> buttons;
        switch (type & MB_TYPEMASK) {
        case MB_OKCANCEL: buttons = {kOk, kCancel}; break;
        case 0x2: buttons = {kAbort, kRetry, kIgnore}; break;
        case MB_YESNOCANCEL: buttons = {kYes, kNo, kCancel}; break;
        case MB_YESNO: buttons = {kYes, kNo}; break;
        case MB_RETRYCANCEL: buttons = {kRetry, kCancel}; break;
        default: buttons = {kOk}; break;
        }
        for (const Button& b : buttons) {
            QPushButton* pushButton = box.addButton(b.button);
            const CString translated = MultiRes().Text(b.english);
            if (translated != b.english) pushButton->setText(toQ(translated));
        }
        box.setDefaultButton(buttons.front().button);
        // Escape answers Cancel where there is one, OK in a box with OK alone.
        if (buttons.size() == 1) box.setEscapeButton(buttons.front().button);
        for (const Button& b : buttons)
            if (b.id == IDCANCEL) box.setEscapeButton(b.button);
        box.exec();
        const auto clicked = box.standardButton(box.clickedButton());
        for (const Button& b : buttons)
            if (b.button == clicked) return b.id;
        return buttons.size() == 1 ? IDOK : IDCANCEL;
    });
}

bool QtMessages::SaveFileDialog(HWND owner, CString& path, const CString& filter, const CString& defExt)
{
    CString chosen;
    const bool ok = onUiThread([&]() -> bool {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
        followLanguage();
        QFileDialog dialog(ownerWidget(owner), QString(), toQ(path), toQ(QtFileFilter(filter)));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setOption(QFileDialog::DontUseNativeDialog);   // the same dialog everywhere, also under Xvfb
        if (!defExt.empty()) dialog.setDefaultSuffix(toQ(defExt));
        dialog.setWindowModality(Qt::ApplicationModal);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
        chosen = fromQ(dialog.selectedFiles().constFirst());
        return true;
    });
    if (ok) path = chosen;
    return ok;
}

} // namespace tellan::ui
