// The Qt message service: message boxes with the icons and buttons asked for, modal to the
// active dialog, and the save-file dialog's filter.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QInputDialog>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

#include "platform/multires.h"
#include "platform/textutil.h"
#include "platform/ui/app.h"
#include "platform/ui/qtmessages.h"
#include "ui_support.h"

using namespace tellan::ui;

namespace {

// Each case runs a real modal box. MessageBox blocks until a button is pressed, so the press is
// queued beforehand and happens inside the box's own event loop.
TEST(QtMessageService, BoxesShowTheIconAndButtonsAndAnswerTheButtonPressed)
{
    tellan::test::app();
    struct Case { UINT type; QMessageBox::Icon icon; std::vector<QMessageBox::StandardButton> buttons; QMessageBox::StandardButton press; int answer; };
    const Case cases[] = {
        {MB_OK, QMessageBox::NoIcon, {QMessageBox::Ok}, QMessageBox::Ok, IDOK},
        {MB_OK | MB_ICONEXCLAMATION, QMessageBox::Warning, {QMessageBox::Ok}, QMessageBox::Ok, IDOK},
        {MB_YESNO | MB_ICONQUESTION, QMessageBox::Question, {QMessageBox::Yes, QMessageBox::No}, QMessageBox::No, IDNO},
        {MB_OKCANCEL | MB_ICONINFORMATION, QMessageBox::Information, {QMessageBox::Ok, QMessageBox::Cancel}, QMessageBox::Cancel, IDCANCEL},
        {MB_RETRYCANCEL | MB_ICONSTOP, QMessageBox::Critical, {QMessageBox::Retry, QMessageBox::Cancel}, QMessageBox::Retry, IDRETRY},
    };
    QtMessages service;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        std::vector<QMessageBox::StandardButton> buttons;
        QString text, title;
        // Has to be set up before the call to MessageBox. What the box shows is copied into locals
        // before the click, because the click ends the box and the checks run after it.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            icon = box->icon();
            text = box->text();
            title = box->windowTitle();
            for (QAbstractButton* b : box->buttons()) buttons.push_back(box->standardButton(b));
            box->button(c.press)->click();
        });
        // The angle brackets and the line break must reach the box as they are, neither escaped
        // nor removed.
        EXPECT_EQ(service.MessageBox(nullptr, L"Line 1\nLine <2>", L"Test", c.type), c.answer);
        EXPECT_EQ(icon, c.icon);
        EXPECT_EQ(text, QStringLiteral("Line 1\nLine <2>"));
        EXPECT_EQ(title, QStringLiteral("Test"));
        // The order of the buttons depends on the platform's layout, so both lists are sorted and
        // only their contents are compared.
        std::sort(buttons.begin(), buttons.end());
        auto want = c.buttons;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(buttons, want);
    }
}

// The input is a run of description|patterns pairs ended by a double bar. A description that
// already shows its patterns is kept; otherwise they are added in parentheses with spaces for
// semicolons, so Reports|*.txt;*.rep becomes Reports (*.txt *.rep). Several filters are joined by
// two semicolons.
TEST(QtMessageService, FileFiltersBecomeQtsForm)
{
    EXPECT_EQ(QtFileFilter(L"Text Files (*.txt)|*.txt||"), L"Text Files (*.txt)");
    EXPECT_EQ(QtFileFilter(L"Text Files (*.txt)|*.txt|All Files (*.*)|*.*||"), L"Text Files (*.txt);;All Files (*.*)");
    EXPECT_EQ(QtFileFilter(L"Reports|*.txt;*.rep||"), L"Reports (*.txt *.rep)");
}

TEST(UiServices, BusyIndicatorsShowTheWaitCursorWhileAnyLives)
{
    tellan::test::app();
    // Installed before the first CCurs is made and removed after the last is gone.
    InstallServices();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    {
        CCurs outer;
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        // Ends before outer, being declared later. The null cursor after the block shows that each
        // of the two undid its own override.
        CCurs inner;
    }
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    RemoveServices();
}

TEST(UiServices, TheLanguagePickerListsTheLanguageFilesByName)
{
    tellan::test::app();
    QStringList items;
    // Answers the picker from inside its modal loop, as PickLanguage returns only when the dialog
    // closes. The list is copied out first and checked afterwards; entry 1 is the second language,
    // "xx".
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        items = dialog->comboBoxItems();
        dialog->setTextValue(items.value(1));
        dialog->accept();
    });
    // The language files of the source tree; "xx" has no file and shows its code.
    ::setenv("TELLAN_LANG_DIR", TELLAN_SOURCE_LANG_DIR, 1);
    // The environment belongs to the whole process, so the variable is set just for this call and
    // cleared before the next check.
    EXPECT_EQ(PickLanguage({L"en", L"xx"}, nullptr), L"xx");
    ::unsetenv("TELLAN_LANG_DIR");
    EXPECT_EQ(items, (QStringList{QStringLiteral("English (en)"), QStringLiteral("xx")}));
}

} // namespace
