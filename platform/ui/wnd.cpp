// CWnd: window operations on the widget behind a handle, and the message dispatch.
#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTimerEvent>
#include <cerrno>
#include <climits>
#include <cwchar>

#include "icons_p.h"
#include "platform/gdi/targets.h"
#include "platform/ui/controls.h"
#include "platform/ui/menu.h"
#include "ownerdraw_p.h"
#include "ui_p.h"

using namespace tellan::ui;
using namespace tellan::ui::detail;

CWnd::CWnd() = default;

CWnd::CWnd(HWND placeholder) : m_hWnd(placeholder) {}

CWnd::~CWnd()
{
    if (m_impl && m_impl->owner && m_hWnd) {
        QWidget* w = unregisterWindow(m_hWnd);
        if (m_impl->ownsWidget) delete w;
    }
    m_hWnd = nullptr;
}

CWnd::Impl& CWnd::impl() const
{
    if (!m_impl) m_impl = std::make_unique<Impl>();
    return *m_impl;
}

QWidget* CWnd::widget() const
{
    return WidgetFromHandle(m_hWnd);
}

HWND CWnd::createHandle(QWidget* widget, bool ownsWidget)
{
    const HWND parent = HandleFromWidget(widget->parentWidget());
    m_hWnd = registerWindow(widget, this, nullptr, parent, 0);
    impl().owner = true;
    impl().ownsWidget = ownsWidget;
    return m_hWnd;
}

void CWnd::addControl(int id, HWND h)
{
    impl().controls.emplace_back(id, h);
}

BOOL CWnd::Attach(QWidget* widget)
{
    if (!widget || m_hWnd || HandleFromWidget(widget)) return FALSE;
    createHandle(widget, false);
    return TRUE;
}

HWND CWnd::Detach()
{
    const HWND h = m_hWnd;
    if (h && m_impl && m_impl->owner) unregisterWindow(h);
    m_hWnd = nullptr;
    if (m_impl) m_impl->owner = false;
    return h;
}

BOOL CWnd::DestroyWindow()
{
    if (!m_hWnd || !m_impl || !m_impl->owner) return FALSE;
    WindowProc(WM_DESTROY, 0, 0);
    QWidget* w = unregisterWindow(m_hWnd);
    m_hWnd = nullptr;
    if (m_impl->ownsWidget) delete w;
    m_impl->owner = false;
    m_impl->controls.clear();
    return TRUE;
}

// ---- messages

void CWnd::onMessage(UINT message, MessageHandler handler)
{
    impl().messages[message] = std::move(handler);
}

void CWnd::onCommand(UINT id, CommandHandler handler, WORD code)
{
    impl().commands[{id, code}] = std::move(handler);
}

void CWnd::onNotify(UINT id, UINT code, NotifyHandler handler)
{
    impl().notifies[{id, code}] = std::move(handler);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (m_impl) {
        auto it = m_impl->messages.find(message);
        if (it != m_impl->messages.end()) {
            auto handler = it->second;   // a handler may replace itself
            return handler(wParam, lParam);
        }
    }
    switch (message) {
    case WM_COMMAND: return OnCommand(wParam, lParam);
    case WM_NOTIFY: {
        LRESULT result = 0;
        OnNotify(wParam, lParam, &result);
        return result;
    }
    case WM_TIMER: OnTimer(wParam); return 0;
    case WM_SYSCOMMAND: OnSysCommand(UINT(wParam), lParam); return 0;
    case WM_CLOSE: OnClose(); return 0;
    case WM_SHOWWINDOW: OnShowWindow(BOOL(wParam), UINT(lParam)); return 0;
    case WM_PAINT: OnPaint(); return 0;
    case WM_QUERYDRAGICON: return LRESULT(reinterpret_cast<std::intptr_t>(OnQueryDragIcon()));
    case WM_DRAWITEM: {
        auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
        OnDrawItem(int(wParam), item);
        return TRUE;
    }
    case WM_HSCROLL: OnHScroll(LOWORD(wParam), HIWORD(wParam), FromHandle(reinterpret_cast<HWND>(lParam))); return 0;
    case WM_VSCROLL: OnVScroll(LOWORD(wParam), HIWORD(wParam), FromHandle(reinterpret_cast<HWND>(lParam))); return 0;
    case WM_DESTROY: OnDestroy(); return 0;
    default: return DefWindowProc(message, wParam, lParam);
    }
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_SYSCOMMAND:
        switch (wParam & 0xFFF0) {
        case SC_CLOSE: return WindowProc(WM_CLOSE, 0, 0);
        case SC_MINIMIZE: if (QWidget* w = widget()) w->showMinimized(); return 0;
        case SC_MAXIMIZE: if (QWidget* w = widget()) w->showMaximized(); return 0;
        case SC_RESTORE: if (QWidget* w = widget()) w->showNormal(); return 0;
        default: return 0;
        }
    case WM_CLOSE: DestroyWindow(); return 0;
    case WM_QUERYDRAGICON: return LRESULT(reinterpret_cast<std::intptr_t>(GetIcon(TRUE)));
    default: return 0;
    }
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return ::PostMessage(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return m_hWnd && widget() ? WindowProc(message, wParam, lParam) : 0;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM)
{
    if (!m_impl) return FALSE;
    auto it = m_impl->commands.find({UINT(LOWORD(wParam)), HIWORD(wParam)});
    if (it == m_impl->commands.end()) return FALSE;
    auto handler = it->second;
    handler();
    return TRUE;
}

BOOL CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT* result)
{
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (!m_impl || !header) return FALSE;
    auto it = m_impl->notifies.find({UINT(header->idFrom), header->code});
    if (it == m_impl->notifies.end()) return FALSE;
    auto handler = it->second;
    handler(header, result);
    return TRUE;
}

void CWnd::OnTimer(UINT_PTR) {}
void CWnd::OnSysCommand(UINT id, LPARAM lParam) { DefWindowProc(WM_SYSCOMMAND, id, lParam); }
void CWnd::OnClose() { DefWindowProc(WM_CLOSE, 0, 0); }
void CWnd::OnShowWindow(BOOL, UINT) {}
void CWnd::OnPaint() {}
HICON CWnd::OnQueryDragIcon() { return reinterpret_cast<HICON>(DefWindowProc(WM_QUERYDRAGICON, 0, 0)); }
void CWnd::OnDrawItem(int, DRAWITEMSTRUCT*) {}
void CWnd::OnHScroll(UINT, UINT, CWnd*) {}
void CWnd::OnVScroll(UINT, UINT, CWnd*) {}
void CWnd::OnDestroy() {}

// ---- timers

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapse, void*)
{
    Receiver* r = receiverOf(m_hWnd);
    if (!r || id == 0) return 0;
    if (auto it = r->timers.find(id); it != r->timers.end()) r->killTimer(it->second);
    const int qt = r->startTimer(int(std::max<UINT>(elapse, 1)));
    if (!qt) return 0;
    r->timers[id] = qt;
    return id;
}

BOOL CWnd::KillTimer(UINT_PTR id)
{
    Receiver* r = receiverOf(m_hWnd);
    if (!r) return FALSE;
    auto it = r->timers.find(id);
    if (it == r->timers.end()) return FALSE;
    r->killTimer(it->second);
    r->timers.erase(it);
    return TRUE;
}

// ---- text and state

namespace {

QString textOf(const QWidget* w)
{
    if (auto* e = qobject_cast<const QLineEdit*>(w)) return e->text();
    if (auto* e = qobject_cast<const QPlainTextEdit*>(w)) return e->toPlainText();
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) return b->text();
    if (auto* l = qobject_cast<const QLabel*>(w)) return l->property("tellan_text").isValid() ? l->property("tellan_text").toString() : l->text();
    if (auto* c = qobject_cast<const QComboBox*>(w)) return c->currentText();
    if (auto* g = qobject_cast<const QGroupBox*>(w)) return g->title();
    return w->windowTitle();
}

void setTextOf(QWidget* w, const QString& text)
{
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->setText(text);
    if (auto* e = qobject_cast<QPlainTextEdit*>(w)) return e->setPlainText(text);
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->setText(toQ(MnemonicText(fromQ(text))));
    if (auto* l = qobject_cast<QLabel*>(w)) {
        l->setProperty("tellan_text", text);
        const bool mnemonic = l->buddy() != nullptr;
        CString shown = fromQ(text);
        if (!l->property("tellan_noprefix").toBool()) {
            // Without a buddy Qt shows '&' as is: drop the marks as Windows hides them.
            if (!mnemonic) {
                CString plain;
                for (size_t i = 0; i < shown.size(); ++i) {
                    if (shown[i] == L'&') {
                        if (i + 1 < shown.size() && shown[i + 1] == L'&') { plain += L'&'; ++i; }
                        continue;
                    }
                    plain += shown[i];
                }
                shown = plain;
            }
        } else if (mnemonic) {
            shown = MnemonicText(shown, true);
        }
        return l->setText(toQ(shown));
    }
    if (auto* c = qobject_cast<QComboBox*>(w)) {
        if (c->isEditable()) c->setEditText(text);
        return;
    }
    if (auto* g = qobject_cast<QGroupBox*>(w)) return g->setTitle(text);
    w->setWindowTitle(text);
}

} // namespace

void CWnd::SetWindowText(const wchar_t* text)
{
    if (QWidget* w = widget()) setTextOf(w, toQ(text ? text : L""));
}

void CWnd::GetWindowText(CString& text) const
{
    QWidget* w = widget();
    text = w ? fromQ(textOf(w)) : CString();
}

CString CWnd::GetWindowText() const
{
    CString s;
    GetWindowText(s);
    return s;
}

int CWnd::GetWindowTextLength() const
{
    return GetWindowText().GetLength();
}

BOOL CWnd::EnableWindow(BOOL enable)
{
    QWidget* w = widget();
    if (!w) return FALSE;
    const bool wasDisabled = !w->isEnabled();
    w->setEnabled(enable != FALSE);
    return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const
{
    QWidget* w = widget();
    return w && w->isEnabled();
}

BOOL CWnd::ShowWindow(int cmd)
{
    QWidget* w = widget();
    if (!w) return FALSE;
    const bool was = w->isVisible();
    switch (cmd) {
    case SW_HIDE: w->hide(); break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED: w->showMinimized(); break;
    case SW_SHOWMAXIMIZED: w->showMaximized(); break;
    case SW_RESTORE: w->showNormal(); break;
    default: w->show(); break;
    }
    return was;
}

BOOL CWnd::IsWindowVisible() const
{
    QWidget* w = widget();
    return w && w->isVisible();
}

BOOL CWnd::IsIconic() const
{
    QWidget* w = widget();
    return w && w->isMinimized();
}

const CWnd CWnd::wndTop(HWND_TOP);
const CWnd CWnd::wndBottom(HWND_BOTTOM);

BOOL CWnd::SetWindowPos(const CWnd* after, int x, int y, int cx, int cy, UINT flags)
{
    QWidget* w = widget();
    if (!w) return FALSE;
    if (!(flags & SWP_NOMOVE)) w->move(x, y);
    if (!(flags & SWP_NOSIZE)) w->resize(std::max(cx, 0), std::max(cy, 0));
    if (!(flags & SWP_NOZORDER)) {
        const HWND a = after ? after->m_hWnd : HWND_TOP;
        if (a == HWND_TOP) w->raise();
        else if (a == HWND_BOTTOM) w->lower();
        else if (QWidget* other = WidgetFromHandle(a); other && other != w) w->stackUnder(other);
    }
    if (flags & SWP_SHOWWINDOW) w->show();
    if (flags & SWP_HIDEWINDOW) w->hide();
    return TRUE;
}

void CWnd::MoveWindow(int x, int y, int cx, int cy, BOOL)
{
    if (QWidget* w = widget()) w->setGeometry(x, y, std::max(cx, 0), std::max(cy, 0));
}

void CWnd::GetWindowRect(CRect* r) const
{
    if (!r) return;
    QWidget* w = widget();
    if (!w) { r->SetRectEmpty(); return; }
    const QPoint tl = w->isWindow() ? w->pos() : w->mapToGlobal(QPoint(0, 0));
    const QSize s = w->isWindow() ? w->frameGeometry().size() : w->size();
    *r = CRect(CPoint(tl.x(), tl.y()), CSize(s.width(), s.height()));
}

void CWnd::GetClientRect(CRect* r) const
{
    if (!r) return;
    QWidget* w = widget();
    *r = w ? CRect(0, 0, w->width(), w->height()) : CRect();
}

void CWnd::ScreenToClient(CPoint* p) const
{
    QWidget* w = widget();
    if (!w || !p) return;
    const QPoint q = w->mapFromGlobal(QPoint(p->x, p->y));
    *p = CPoint(q.x(), q.y());
}

void CWnd::ScreenToClient(CRect* r) const
{
    if (!r) return;
    CPoint tl = r->TopLeft(), br = r->BottomRight();
    ScreenToClient(&tl);
    ScreenToClient(&br);
    *r = CRect(tl, br);
}

void CWnd::ClientToScreen(CPoint* p) const
{
    QWidget* w = widget();
    if (!w || !p) return;
    const QPoint q = w->mapToGlobal(QPoint(p->x, p->y));
    *p = CPoint(q.x(), q.y());
}

void CWnd::ClientToScreen(CRect* r) const
{
    if (!r) return;
    CPoint tl = r->TopLeft(), br = r->BottomRight();
    ClientToScreen(&tl);
    ClientToScreen(&br);
    *r = CRect(tl, br);
}

void CWnd::Invalidate(BOOL erase)
{
    InvalidateRect(nullptr, erase);
}

void CWnd::InvalidateRect(const CRect* r, BOOL erase)
{
    QWidget* w = widget();
    if (!w) return;
    if (r) w->update(r->left, r->top, r->Width(), r->Height());
    else w->update();
    // Owner-drawn frames inside keep an image: their owners draw it again.
    if (auto* frame = dynamic_cast<OwnerDrawFrame*>(w)) frame->requestDraw(erase != FALSE);
    // (OwnerDrawFrame has no meta-object of its own: qobject_cast would take any widget.)
    for (QWidget* child : w->findChildren<QWidget*>())
        if (auto* frame = dynamic_cast<OwnerDrawFrame*>(child)) frame->requestDraw(erase != FALSE);
}

void CWnd::UpdateWindow()
{
    if (QWidget* w = widget()) w->repaint();
}

CWnd* CWnd::SetFocus()
{
    CWnd* previous = GetFocus();
    if (QWidget* w = widget()) w->setFocus(Qt::OtherFocusReason);
    return previous;
}

CWnd* CWnd::GetFocus()
{
    return WindowFromHandle(HandleFromWidget(QApplication::focusWidget()));
}

CWnd* CWnd::GetParent() const
{
    if (HWND p = parentOf(m_hWnd)) return WindowFromHandle(p);
    QWidget* w = widget();
    for (QWidget* p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget())
        if (CWnd* wnd = WindowFromHandle(HandleFromWidget(p))) return wnd;
    return nullptr;
}

int CWnd::GetDlgCtrlID() const
{
    return idOf(m_hWnd);
}

CDC* CWnd::GetDC()
{
    CBackingWidget* b = BackingWidgetFromHandle(m_hWnd);
    return b ? new CClientDC(b) : nullptr;
}

int CWnd::ReleaseDC(CDC* dc)
{
    delete dc;
    return dc ? 1 : 0;
}

// ---- controls by id

HWND CWnd::GetDlgItemHandle(int id) const
{
    if (id == IDC_STATIC || !m_impl) return nullptr;
    for (const auto& [cid, h] : m_impl->controls)
        if (cid == id && IsWindow(h)) return h;
    return nullptr;
}

CWnd* CWnd::GetDlgItem(int id) const
{
    return WindowFromHandle(GetDlgItemHandle(id));
}

std::vector<HWND> CWnd::controls() const
{
    std::vector<HWND> out;
    if (!m_impl) return out;
    for (const auto& c : m_impl->controls)
        if (IsWindow(c.second)) out.push_back(c.second);
    return out;
}

void CWnd::SetDlgItemText(int id, const wchar_t* text)
{
    if (CWnd* c = GetDlgItem(id)) c->SetWindowText(text);
}

int CWnd::GetDlgItemText(int id, CString& text) const
{
    text.clear();
    if (CWnd* c = GetDlgItem(id)) c->GetWindowText(text);
    return text.GetLength();
}

void CWnd::SetDlgItemInt(int id, UINT value, BOOL isSigned)
{
    CString s;
    if (isSigned) s.Format(L"%d", int(value));
    else s.Format(L"%u", value);
    SetDlgItemText(id, s.c_str());
}

UINT CWnd::GetDlgItemInt(int id, BOOL* translated, BOOL isSigned) const
{
    if (translated) *translated = FALSE;
    CString s;
    GetDlgItemText(id, s);
    s.Trim();
    if (s.empty()) return 0;
    wchar_t* end = nullptr;
    errno = 0;
    const long long v = std::wcstoll(s.c_str(), &end, 10);
    if (!end || *end || errno) return 0;
    if (isSigned ? (v < INT32_MIN || v > INT32_MAX) : (v < 0 || v > UINT32_MAX)) return 0;
    if (translated) *translated = TRUE;
    return UINT(v);
}

void CWnd::CheckDlgButton(int id, UINT check)
{
    if (auto* b = static_cast<CButton*>(GetDlgItem(id)); b && qobject_cast<QAbstractButton*>(b->widget())) b->SetCheck(int(check));
}

UINT CWnd::IsDlgButtonChecked(int id) const
{
    auto* b = GetDlgItem(id);
    return b && qobject_cast<QAbstractButton*>(b->widget()) ? UINT(static_cast<CButton*>(b)->GetCheck()) : 0;
}

void CWnd::CheckRadioButton(int first, int last, int check)
{
    for (const auto& [id, h] : impl().controls) {
        if (id < first || id > last) continue;
        if (auto* b = qobject_cast<QAbstractButton*>(WidgetFromHandle(h))) {
            CButton view;
            view.SubclassHandle(h);
            view.SetCheck(id == check ? BST_CHECKED : BST_UNCHECKED);
            (void)b;
        }
    }
}

int CWnd::GetCheckedRadioButton(int first, int last) const
{
    for (int id = first; id <= last; ++id)
        if (IsDlgButtonChecked(id) == BST_CHECKED) return id;
    return 0;
}

// ---- icons, system menu, painting

HICON CWnd::SetIcon(HICON icon, BOOL big)
{
    Impl& d = impl();
    HICON& slot = big ? d.iconBig : d.iconSmall;
    const HICON previous = slot;
    slot = icon;
    if (QWidget* w = widget()) {
        QIcon qi;
        for (HICON h : {d.iconSmall, d.iconBig})
            if (h) qi.addPixmap(QPixmap::fromImage(iconImage(h)));
        w->setWindowIcon(qi);
    }
    return previous;
}

HICON CWnd::GetIcon(BOOL big) const
{
    return m_impl ? (big ? m_impl->iconBig : m_impl->iconSmall) : nullptr;
}

CMenu* CWnd::GetSystemMenu(BOOL revert)
{
    QWidget* w = widget();
    if (w && !w->isWindow()) return nullptr;
    Impl& d = impl();
    if (revert || !d.systemMenu) {
        d.systemMenu = std::make_unique<CMenu>();
        d.systemMenu->CreatePopupMenu();
        d.systemMenu->setSystemMenu(true);
        d.systemMenu->AppendMenu(MF_STRING | MF_GRAYED, SC_MOVE, L"&Move");
        d.systemMenu->AppendMenu(MF_STRING, SC_CLOSE, L"&Close\tAlt+F4");
        if (revert) return nullptr;
    }
    return d.systemMenu.get();
}

BOOL CWnd::DrawIcon(int x, int y, HICON icon)
{
    if (!m_impl || !m_impl->painter || !icon) return FALSE;
    m_impl->painter->drawImage(QPoint(x, y), iconImage(icon));
    return TRUE;
}
