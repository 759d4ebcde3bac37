// CDialog: windows made from templates, the modal loop and the dialog keyboard.
#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>

#include "platform/diag.h"
#include "platform/multires.h"
#include "platform/ui/app.h"
#include "platform/ui/dialog.h"
#include "platform/ui/menu.h"
#include "ui_p.h"

using namespace tellan::ui;
using namespace tellan::ui::detail;

namespace {

// Turns a dialog template into a Qt window and drives it with Windows messages. build() makes a
// DialogWidget and its registered controls; DoModal() then runs a nested event loop, while
// Create() leaves the dialog modeless or living inside its parent as a page. Keys, the close box
// and the system menu arrive at DialogWidget, which passes them to the owning CDialog as
// WM_COMMAND or WM_SYSCOMMAND, so OnOK() and OnCancel() decide what happens. EndDialog() records
// the result and ends the loop or hides the window; destroyWidget() is the shared teardown and
// clears the widget's back pointer before deleting it.
CString resolveCaption(const CString& text)
{
    if (text.size() > 1 && text[0] == L'@') {
        wchar_t* end = nullptr;
        // "@120" gives message 120. "@12a" leaves end on the 'a', so the text is kept as it
        // stands, and so is a lone "@".
        const unsigned long id = std::wcstoul(text.c_str() + 1, &end, 10);
        if (end && !*end) return MultiRes().GetMessage(UINT(id));
    }
    return text;
}

// The Qt side of a CDialog. The owner pointer becomes null in destroyWidget() before the widget is
// deleted, so each handler tests it first: hide or close events raised during deletion must not
// call back into the owner.
class DialogWidget final : public QDialog
{
public:
    DialogWidget(CDialog* owner, QWidget* parent, Qt::WindowFlags flags, bool page)
        : QDialog(parent, flags), owner(owner), page(page)
    {
        if (!page) {
            auto* sys = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), this);
            connect(sys, &QShortcut::activated, this, [this] { showSystemMenu(mapToGlobal(QPoint(0, 0))); });
        }
    }
    CDialog* owner;
    bool page;

    void showSystemMenu(QPoint at)
    {
        if (!owner) return;
        if (CMenu* menu = owner->GetSystemMenu(FALSE)) menu->TrackPopupMenu(TPM_LEFTALIGN, at.x(), at.y(), owner);
    }

    // While the dialog runs, Qt's own way of cancelling becomes an IDCANCEL command, so an
    // OnCancel() override can refuse it. Once EndDialog() has set the ended state, QDialog may
    // proceed. accept() does the same with IDOK.
    void reject() override
    {
        if (owner && !owner->ended()) sendCommand(IDCANCEL);
        else QDialog::reject();
    }
    void accept() override
    {
        if (owner && !owner->ended()) sendCommand(IDOK);
        else QDialog::accept();
    }

protected:
    void sendCommand(int id)
    {
        // The handle may be null when the dialog has no control with this id; the command is sent
        // all the same.
        const HWND h = owner->GetDlgItemHandle(id);
        owner->SendMessage(WM_COMMAND, MAKEWPARAM(WORD(id), BN_CLICKED), LPARAM(reinterpret_cast<std::uintptr_t>(h)));
    }

    void keyPressEvent(QKeyEvent* e) override
    {
        if (!owner || page) {
            e->ignore();   // a page's keys are its dialog's
            return;
        }
        const int key = e->key();
        // The Enter key of the numeric pad carries KeypadModifier, which would otherwise fail the
        // test for no modifiers.
        const auto mods = e->modifiers() & ~Qt::KeypadModifier;
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && mods == Qt::NoModifier) {
            // Enter presses the focused push button rather than the default one. A disabled or
            // checkable button does not count, and the default button's turn comes.
            if (auto* b = qobject_cast<QPushButton*>(focusWidget()); b && b->isEnabled() && !b->isCheckable()) {
                b->click();
                return;
            }
            const DWORD def = owner->GetDefID();
            // GetDefID() returns 0 when no default is set; its high word then lacks the mark and
            // Enter means IDOK.
            const int id = HIWORD(def) == 0x534B ? int(LOWORD(def)) : int(IDOK);   // DC_HASDEFID
            const HWND h = owner->GetDlgItemHandle(id);
            // A default control whose window is gone or disabled swallows Enter. With no such
            // control at all, h is null and the command still goes out, so a dialog without an OK
            // button answers Enter too.
            if (h && !::IsWindow(h)) return;
            if (h) {
                CWnd view;
                view.SubclassHandle(h);
                if (!view.IsWindowEnabled()) return;
            }
            sendCommand(id);
            return;
        }
        if (key == Qt::Key_Escape && mods == Qt::NoModifier) {
            sendCommand(IDCANCEL);
            return;
        }
        // Passes over QDialog::keyPressEvent(), which has its own handling of Enter and Escape and
        // would act beside the commands sent above.
        QWidget::keyPressEvent(e);
    }

    void closeEvent(QCloseEvent* e) override
    {
        if (!owner || owner->ended() || page) {
            e->accept();
            return;
        }
        // The close box is the system menu's Close.
        e->ignore();
        owner->SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    }

    void contextMenuEvent(QContextMenuEvent* e) override
    {
        if (page || !owner) return QDialog::contextMenuEvent(e);
        showSystemMenu(e->globalPos());
    }

    // Qt draws the background first, then the owner paints over it in WM_PAINT. The painter lives
    // on this stack frame, so impl().painter is valid only during that call and is cleared
    // straight after.
    void paintEvent(QPaintEvent* e) override
    {
        QDialog::paintEvent(e);
        if (!owner) return;
        QPainter p(this);
        owner->impl().painter = &p;
        owner->WindowProc(WM_PAINT, 0, 0);
        owner->impl().painter = nullptr;
    }

    void showEvent(QShowEvent* e) override
    {
        QDialog::showEvent(e);
        // Spontaneous events come from the window system, as on minimizing and restoring; only
        // shows and hides made by the program become WM_SHOWWINDOW.
        if (owner && !e->spontaneous()) owner->WindowProc(WM_SHOWWINDOW, TRUE, 0);
    }

    void hideEvent(QHideEvent* e) override
    {
        QDialog::hideEvent(e);
        if (owner && !e->spontaneous()) owner->WindowProc(WM_SHOWWINDOW, FALSE, 0);
    }
};

bool isTabStop(QWidget* w)
{
    return w && w->focusPolicy() & Qt::TabFocus;
}

} // namespace

CDialog::CDialog(UINT templateId, CWnd* parent) : m_nIDTemplate(templateId), m_pParentWnd(parent) {}

// The derived part is already destroyed here, so the WM_DESTROY sent by destroyWidget() no longer
// reaches a derived class's overrides. Call DestroyWindow() earlier if they must run.
CDialog::~CDialog()
{
    destroyWidget();
}

// Makes the widget, its handle and its controls, but neither shows the dialog nor calls
// OnInitDialog(). On false the callers run destroyWidget().
bool CDialog::build(bool modal, CWnd* parent)
{
    m_template = FindTemplate(m_nIDTemplate);
    if (!m_template) {
        const std::string subject = "dialog template " + std::to_string(m_nIDTemplate) + " missing";
        criticalAssert(subject.c_str(), "dialog", __LINE__);
        return false;
    }
    const bool page = m_template->has("child");
    QWidget* parentWidget = parent ? parent->widget() : nullptr;
    // A dialog without a given parent goes over the active modal window, or else over the main
    // window, unless it is the main window itself. A page gets no such substitute, since it has to
    // be placed inside a definite parent.
    if (!parentWidget && !page) {
        parentWidget = QApplication::activeModalWidget();
        if (!parentWidget)
            if (CWnd* main = AfxGetMainWnd(); main && main != this) parentWidget = main->widget();
    }
    if (page && !parentWidget) {
        const std::string subject = "child dialog " + std::to_string(m_nIDTemplate) + " without a parent window";
        criticalAssert(subject.c_str(), "dialog", __LINE__);
        return false;
    }
    Qt::WindowFlags flags = Qt::Widget;
    if (!page) {
        // CustomizeWindowHint switches off Qt's default title bar buttons, so the frame shows just
        // what the template's styles add below.
        flags = Qt::Dialog | Qt::CustomizeWindowHint;
        if (m_template->has("caption")) flags |= Qt::WindowTitleHint;
        if (m_template->has("sysmenu")) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if (m_template->has("minimizebox")) flags |= Qt::WindowMinimizeButtonHint;
        // A main window of its own, not a transient one, shows in the task bar.
        if (m_template->has("appwindow") && !parentWidget) flags = (flags & ~Qt::Dialog) | Qt::Window;
    }
    auto* d = new DialogWidget(this, parentWidget, flags, page);
    // QDialog makes itself a window whatever it is given; a page lives inside its parent.
    if (page) d->setWindowFlags(Qt::Widget);
    m_dialog = d;
    const QFont font = DialogFont(m_template->face, m_template->pointSize);
    // Set before the controls are made, so that they inherit it. The base units come from the same
    // font, and the dialog and its controls are scaled by them alike.
    d->setFont(font);
    m_base = DialogBaseUnits(font);
    const CRect client = DialogUnitsToPixels(0, 0, m_template->cx, m_template->cy, m_base);
    if (page) d->resize(client.Width(), client.Height());
    else d->setFixedSize(client.Width(), client.Height());
    d->setWindowTitle(toQ(resolveCaption(m_template->caption)));
    (void)modal;
    createHandle(d, true);

    QButtonGroup* group = nullptr;
    bool groupHasStop = false;
    std::vector<std::pair<const ControlTemplate*, QWidget*>> made;
    for (const ControlTemplate& tpl : m_template->controls) {
        // A control marked "group" ends the running radio group; the next radio button then opens
        // a new one.
        if (tpl.has("group")) group = nullptr;
        const CRect rect = DialogUnitsToPixels(tpl.x, tpl.y, tpl.cx, tpl.cy, m_base);
        MadeControl mc = MakeControl({tpl, rect, d, *this});
        if (!mc.widget) continue;
        QWidget* w = mc.widget;
        const HWND h = RegisterControl(w, this, tpl.id, std::move(mc.wrapper));
        addControl(tpl.id, h);
        // An explicit "tabstop" wins over "notab"; "notab" only cancels the default of the
        // control's kind.
        bool tabStop = tpl.has("tabstop") || (mc.tabStopByDefault && !tpl.has("notab"));
        if (auto* radio = qobject_cast<QAbstractButton*>(w); radio && tpl.kind == "radiobutton") {
            if (!group) {
                group = new QButtonGroup(d);
                group->setExclusive(true);
                groupHasStop = false;
            }
            group->addButton(radio);
            // The first button of a group is its tab stop, as in Windows.
            if (!groupHasStop && !tpl.has("notab")) tabStop = true;
            groupHasStop = groupHasStop || tabStop;
        }
        // Takes the control out of the Tab order but leaves it reachable by mouse. Controls that
        // never take the focus stay that way.
        if (!tabStop && w->focusPolicy() != Qt::NoFocus) w->setFocusPolicy(Qt::ClickFocus);
        if (tpl.has("disabled")) w->setEnabled(false);
        if (tpl.has("hidden")) w->hide();
        // The first default button in the template wins, as 0 means none has been found yet.
        if (tpl.kind == "defpushbutton" && m_defId == 0) m_defId = UINT(tpl.id);
        made.emplace_back(&tpl, w);
    }
    // A static text's mnemonic focuses the next control that takes the focus.
    for (size_t i = 0; i < made.size(); ++i) {
        auto* label = qobject_cast<QLabel*>(made[i].second);
        if (!label) continue;
        // For a label "&Name" followed by an edit field, Alt+N then focuses the field. Further
        // labels and controls without focus in between are skipped.
        if (!label->property("tellan_noprefix").toBool() && made[i].first->text.find(L'&') != CString::npos) {
            for (size_t j = i + 1; j < made.size(); ++j) {
                QWidget* next = made[j].second;
                if (qobject_cast<QLabel*>(next) || next->focusPolicy() == Qt::NoFocus) continue;
                label->setBuddy(next);
                break;
            }
        }
        CWnd view;
        view.SubclassHandle(HandleFromWidget(label));
        // QLabel reads '&' as a mnemonic only when it has a buddy, so the text is set again now
        // that the buddy is settled.
        view.SetWindowText(fromQ(label->property("tellan_text").toString()).c_str());
    }
    return true;
}

// Does nothing without a widget, so it may be called repeatedly. WM_DESTROY goes first, while the
// controls still exist for the handler to read.
void CDialog::destroyWidget()
{
    if (!m_dialog) return;
    // m_dialog may point to a widget already deleted with its parent, so it is compared with the
    // handle's widget and not dereferenced. WM_DESTROY is not sent on this path.
    if (!m_hWnd || WidgetFromHandle(m_hWnd) != m_dialog) {
        // A page goes with its parent's widget; its handle went then.
        m_dialog = nullptr;
        impl().controls.clear();
        impl().owner = false;
        return;
    }
    WindowProc(WM_DESTROY, 0, 0);
    auto* d = static_cast<DialogWidget*>(m_dialog);
    m_dialog = nullptr;
    d->owner = nullptr;
    if (m_hWnd) unregisterWindow(m_hWnd);
    m_hWnd = nullptr;
    impl().controls.clear();
    impl().owner = false;
    impl().systemMenu.reset();
    m_defId = 0;
    delete d;   // the controls' handles go with their widgets
}

BOOL CDialog::DestroyWindow()
{
    if (!m_dialog) return FALSE;
    destroyWidget();
    return TRUE;
}

// Returns the value given to EndDialog(), or -1 without a QApplication, when the dialog already
// has a widget, or when building fails.
INT_PTR CDialog::DoModal()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || m_dialog) return -1;
    m_ended = false;
    m_result = -1;
    if (!build(true, m_pParentWnd)) {
        destroyWidget();
        return -1;
    }
    // OnInitDialog() may destroy the window; the QPointer then turns null and the loop is not
    // entered. If it calls EndDialog(), the dialog ends without being run.
    QPointer<QDialog> d = m_dialog;
    const BOOL focusFirst = OnInitDialog();
    if (!m_ended && d) {
        if (focusFirst) {
            // FALSE from OnInitDialog() means it has set the focus itself. The test is isHidden(),
            // not isVisible(): the dialog is not shown yet, so no child counts as visible.
            for (HWND h : controls())
                if (QWidget* w = WidgetFromHandle(h); isTabStop(w) && w->isEnabled() && !w->isHidden()) {
                    w->setFocus(Qt::TabFocusReason);
                    break;
                }
        }
        d->setWindowModality(Qt::ApplicationModal);
        m_inModal = true;
        d->exec();
        m_inModal = false;
    }
    // Copied before the teardown, as a WM_DESTROY handler could still change m_result.
    const int result = m_result;
    destroyWidget();
    m_ended = false;
    return result;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || m_dialog) return FALSE;
    m_nIDTemplate = templateId;
    if (parent) m_pParentWnd = parent;
    m_ended = false;
    if (!build(false, m_pParentWnd)) {
        destroyWidget();
        return FALSE;
    }
    OnInitDialog();
    if (m_dialog && m_template->has("visible")) m_dialog->show();
    return TRUE;
}

// Does not destroy anything. In a modal run done() leaves exec() and DoModal() cleans up; a
// modeless dialog is hidden and keeps its widget until DestroyWindow(); a page only records the
// result. m_ended is set first, so that close events that follow are let through.
void CDialog::EndDialog(int result)
{
    m_result = result;
    m_ended = true;
    if (!m_dialog) return;
    if (m_inModal) m_dialog->done(result);
    else if (!m_template || !m_template->has("child")) m_dialog->hide();
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK()
{
    // When the exchange or a check in it fails, the dialog stays open.
    if (!UpdateData(TRUE)) return;
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

void CDialog::DoDataExchange(CDataExchange*) {}

// The base class gets the command first. Of the rest only clicks on IDOK and IDCANCEL are handled;
// other notifications carrying those ids return FALSE.
BOOL CDialog::OnCommand(WPARAM wParam, LPARAM lParam)
{
    if (CWnd::OnCommand(wParam, lParam)) return TRUE;
    if (HIWORD(wParam) != BN_CLICKED) return FALSE;
    switch (LOWORD(wParam)) {
    case IDOK: OnOK(); return TRUE;
    case IDCANCEL: OnCancel(); return TRUE;
    default: return FALSE;
    }
}

void CDialog::OnClose()
{
    // As the dialog manager does: Cancel, unless its button is there and disabled.
    const HWND cancel = GetDlgItemHandle(IDCANCEL);
    if (cancel) {
        CWnd view;
        view.SubclassHandle(cancel);
        if (!view.IsWindowEnabled()) return;
    }
    SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), LPARAM(reinterpret_cast<std::uintptr_t>(cancel)));
}

void CDialog::OnSysCommand(UINT id, LPARAM lParam)
{
    CWnd::OnSysCommand(id, lParam);
}

DWORD CDialog::GetDefID() const
{
    // For button 1001 (0x3E9) the result is 0x534B03E9: the mark in the high word, the id in the
    // low word.
    return m_defId ? (DWORD(0x534B) << 16) | m_defId : 0;
}

void CDialog::SetDefID(UINT id)
{
    // The old button is cleared before the new one is set, so giving the same id again leaves it
    // the default. An id without a push button is still remembered for Enter.
    if (auto* old = qobject_cast<QPushButton*>(WidgetFromHandle(GetDlgItemHandle(int(m_defId))))) old->setDefault(false);
    m_defId = id;
    if (auto* b = qobject_cast<QPushButton*>(WidgetFromHandle(GetDlgItemHandle(int(id))))) b->setDefault(true);
}

void CDialog::GotoDlgCtrl(CWnd* control)
{
    if (!control) return;
    if (QWidget* w = control->widget()) {
        w->setFocus(Qt::OtherFocusReason);
        if (auto* e = qobject_cast<QLineEdit*>(w)) e->selectAll();
    }
}

// Starts from the application's focused widget and does nothing without one. The focus chain is a
// ring, so when no other control qualifies the search comes back to the start and ends there.
void CDialog::NextDlgCtrl()
{
    if (QWidget* f = QApplication::focusWidget()) {
        QWidget* next = f->nextInFocusChain();
        while (next && next != f && !(isTabStop(next) && next->isEnabled() && next->isVisible())) next = next->nextInFocusChain();
        if (next) next->setFocus(Qt::TabFocusReason);
    }
}

void CDialog::PrevDlgCtrl()
{
    if (QWidget* f = QApplication::focusWidget()) {
        QWidget* prev = f->previousInFocusChain();
        while (prev && prev != f && !(isTabStop(prev) && prev->isEnabled() && prev->isVisible())) prev = prev->previousInFocusChain();
        if (prev) prev->setFocus(Qt::BacktabFocusReason);
    }
}

// Converts the rectangle in place, also before the dialog is built, when the units are worked out
// from the template's font.
void CDialog::MapDialogRect(CRect* r) const
{
    if (!r) return;
    const CSize base = m_dialog ? m_base : baseUnits();
    const CRect p = DialogUnitsToPixels(r->left, r->top, r->Width(), r->Height(), base);
    *r = p;
}

CSize CDialog::baseUnits() const
{
    if (m_dialog) return m_base;
    const DialogTemplate* t = m_template ? m_template : FindTemplate(m_nIDTemplate);
    return t ? DialogBaseUnits(DialogFont(t->face, t->pointSize)) : CSize();
}
