// Windows of the dialog layer: window handles, messages and CWnd.
//
// Window handles
//   An HWND names one live window of ours (a dialog, a control, or a widget attached with
//   CWnd::Attach).  It is an opaque number handed out by one process-wide registry, never the
//   address of an object, and never reused.  Every look-up goes through the registry:
//
//     CWnd*           tellan::ui::WindowFromHandle(HWND)        UI thread
//     QWidget*        tellan::ui::WidgetFromHandle(HWND)        UI thread
//     CBackingWidget* tellan::ui::BackingWidgetFromHandle(HWND) UI thread; a window that keeps
//                     a backing image (owner-drawn frames, host windows that draw through Graph)
//     bool            ::IsWindow(HWND)                          any thread
//
//   A handle that is null, was never handed out, or whose window is gone resolves to nothing
//   (nullptr / false).  Code that draws into a window by handle (G_Chart::Draw(HWND), the gauges,
//   the calibration interface's host windows) resolves it with BackingWidgetFromHandle.
//
// Messages
//   WindowProc dispatches a message to the handlers registered with onMessage/onCommand/
//   onNotify, then to the virtual On... handlers (MFC's message map, in two forms).
//   PostMessage may be called from any thread: the message is queued for the window's thread
//   and delivered in posting order.  A message posted to a window that is gone, or that goes
//   before the message is delivered, is dropped.  A window holds at most
//   kMaxPostedMessages undelivered posted messages; further posts fail (false) and are counted,
//   so a flooding producer cannot grow memory.  SendMessage and everything else run on the
//   user-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/wintypes.h"
#include "platform_gui_export.h"

class QWidget;
class CBackingWidget;
class CDC;
class CMenu;
class CWnd;

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using DWORD_PTR = std::uintptr_t;

// Icons: handles of icons loaded by LoadIcon (they live as long as the process).
struct HICON__;
using HICON = HICON__*;

constexpr WORD LOWORD(std::uintptr_t v) { return WORD(v & 0xFFFF); }
constexpr WORD HIWORD(std::uintptr_t v) { return WORD((v >> 16) & 0xFFFF); }
constexpr WPARAM MAKEWPARAM(WORD lo, WORD hi) { return WPARAM(lo) | (WPARAM(hi) << 16); }

enum : UINT
{
    WM_NULL = 0x0000, WM_DESTROY = 0x0002, WM_PAINT = 0x000F, WM_CLOSE = 0x0010,
    WM_SHOWWINDOW = 0x0018, WM_DRAWITEM = 0x002B, WM_QUERYDRAGICON = 0x0037, WM_NOTIFY = 0x004E,
    WM_INITDIALOG = 0x0110, WM_COMMAND = 0x0111, WM_SYSCOMMAND = 0x0112, WM_TIMER = 0x0113,
    WM_HSCROLL = 0x0114, WM_VSCROLL = 0x0115, WM_USER = 0x0400, WM_APP = 0x8000,
};

// Command notification codes (HIWORD of WM_COMMAND's wParam).
enum : WORD
{
    BN_CLICKED = 0, CBN_SELCHANGE = 1, CBN_DROPDOWN = 7, CBN_CLOSEUP = 8, EN_SETFOCUS = 0x0100,
    EN_KILLFOCUS = 0x0200, EN_CHANGE = 0x0300,
};
// WM_NOTIFY codes.
enum : UINT
{
    NM_CLICK = UINT(-2), NM_RELEASEDCAPTURE = UINT(-16), NM_CUSTOMDRAW = UINT(-12),
    TCN_SELCHANGE = UINT(-551), TCN_SELCHANGING = UINT(-552),
};
// System commands.
enum : UINT { SC_SIZE = 0xF000, SC_MOVE = 0xF010, SC_MINIMIZE = 0xF020, SC_MAXIMIZE = 0xF030, SC_CLOSE = 0xF060, SC_RESTORE = 0xF120 };
// WM_HSCROLL / WM_VSCROLL codes.
enum : UINT { SB_LINELEFT = 0, SB_LINERIGHT = 1, SB_PAGELEFT = 2, SB_PAGERIGHT = 3, SB_THUMBPOSITION = 4, SB_THUMBTRACK = 5, SB_LEFT = 6, SB_RIGHT = 7, SB_ENDSCROLL = 8 };
// ShowWindow.
enum : int { SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWMINIMIZED = 2, SW_SHOWMAXIMIZED = 3, SW_SHOWNOACTIVATE = 4, SW_SHOW = 5, SW_MINIMIZE = 6, SW_SHOWNA = 8, SW_RESTORE = 9 };
// SetWindowPos.
enum : UINT { SWP_NOSIZE = 0x1, SWP_NOMOVE = 0x2, SWP_NOZORDER = 0x4, SWP_NOACTIVATE = 0x10, SWP_SHOWWINDOW = 0x40, SWP_HIDEWINDOW = 0x80 };
// Insertion places of SetWindowPos (never handles of real windows).
inline HWND const HWND_TOP = nullptr;
inline HWND const HWND_BOTTOM = reinterpret_cast<HWND>(std::uintptr_t(1));
// SetIcon / GetIcon.
enum : int { ICON_SMALL = 0, ICON_BIG = 1 };
// Button states.
enum : int { BST_UNCHECKED = 0, BST_CHECKED = 1, BST_INDETERMINATE = 2 };
// Owner-drawn control types of DRAWITEMSTRUCT.
enum : UINT { ODT_BUTTON = 4, ODT_STATIC = 5 };
// A control id that names no control (static texts, group boxes).
enum : int { IDC_STATIC = -1 };

// Header of every WM_NOTIFY.
struct NMHDR
{
    HWND hwndFrom = nullptr;
    UINT_PTR idFrom = 0;
    UINT code = 0;
};

// WM_DRAWITEM's parameter: the control to draw and its client rectangle.  hDC is a client
// DC of the control when it keeps a backing image, else null.
struct DRAWITEMSTRUCT
{
    UINT CtlType = ODT_STATIC;
    UINT CtlID = 0;
    UINT itemAction = 1; // ODA_DRAWENTIRE
    UINT itemState = 0;
    HWND hwndItem = nullptr;
    CDC* hDC = nullptr;
    CRect rcItem;
};

namespace tellan::ui {

// Most undelivered posted messages a window holds.
inline constexpr std::size_t kMaxPostedMessages = 10000;

PLATFORM_GUI_EXPORT CWnd* WindowFromHandle(HWND h);
PLATFORM_GUI_EXPORT QWidget* WidgetFromHandle(HWND h);
PLATFORM_GUI_EXPORT CBackingWidget* BackingWidgetFromHandle(HWND h);
// The handle of a widget that is a window of ours; null otherwise.
PLATFORM_GUI_EXPORT HWND HandleFromWidget(const QWidget* widget);
// Live windows (for tests and diagnostics).
PLATFORM_GUI_EXPORT std::size_t LiveWindowCount();

// Posts that failed because the window's queue was full, per window and in all.
PLATFORM_GUI_EXPORT std::uint64_t RefusedPosts(HWND h);
PLATFORM_GUI_EXPORT std::uint64_t TotalRefusedPosts();
// Undelivered posted messages of a window.
PLATFORM_GUI_EXPORT std::size_t PendingPosts(HWND h);

// Registers a widget made by a control factory as a window of ours, child of `parent` with
// control id `id`; the handle lives until the widget is destroyed.  `wrapper` (owned by the
// registry) answers FromHandle / GetDlgItem for it.
PLATFORM_GUI_EXPORT HWND RegisterControl(QWidget* widget, CWnd* parent, int id, std::unique_ptr<CWnd> wrapper);

// Sends a command notification (WM_COMMAND with the control's id and `code`) from a control
// to its parent window; control factories connect the widgets' signals to it.
PLATFORM_GUI_EXPORT void NotifyCommand(HWND control, WORD code);
// Sends WM_NOTIFY with `code` from a control to its parent; returns the handler's result.
PLATFORM_GUI_EXPORT LRESULT NotifyParent(HWND control, UINT code);
PLATFORM_GUI_EXPORT LRESULT NotifyParent(HWND control, NMHDR& header);

} // namespace tellan::ui

PLATFORM_GUI_EXPORT BOOL IsWindow(HWND h);
// Thread-safe; false when the window is gone or its queue is full.
PLATFORM_GUI_EXPORT BOOL PostMessage(HWND h, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
// User-interface thread only; 0 when the window is gone.
PLATFORM_GUI_EXPORT LRESULT SendMessage(HWND h, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

class PLATFORM_GUI_EXPORT CWnd
{
public:
    CWnd();
    // A stand-in for an insertion place of SetWindowPos (wndTop, wndBottom).
    explicit CWnd(HWND placeholder);
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // The window this object refers to; null when it has none.  Several objects can refer to
    // one window (DDX_Control binds a member to a control); the one that made the window owns
    // it and answers FromHandle.
    HWND m_hWnd = nullptr;
    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }
    static CWnd* FromHandle(HWND h) { return tellan::ui::WindowFromHandle(h); }
    // The window's widget; null when the window is gone.
    QWidget* widget() const;

    // Makes an existing widget (e.g. a host program's window) a window of ours, owned by this
    // object for messages; it stays the caller's widget.  False when this object has a window.
    BOOL Attach(QWidget* widget);
    // Forgets the window without destroying its widget; returns its handle.
    HWND Detach();
    // Refers to an existing window without owning it (what DDX_Control does).
    void SubclassHandle(HWND h) { m_hWnd = h; }
    // Destroys the window this object owns (its widget and its children's handles).
    virtual BOOL DestroyWindow();

    // Messages.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    // Message-map entries, looked up before the virtual handlers.  A later entry for the same
    // message, command or notification replaces the earlier one.
    using MessageHandler = std::function<LRESULT(WPARAM, LPARAM)>;
    using CommandHandler = std::function<void()>;
    using NotifyHandler = std::function<void(NMHDR*, LRESULT*)>;
    void onMessage(UINT message, MessageHandler handler);
    void onCommand(UINT id, CommandHandler handler, WORD code = BN_CLICKED);
    void onNotify(UINT id, UINT code, NotifyHandler handler);

    // Timers: WM_TIMER with the id every `elapse` ms until killed or the window goes.
    UINT_PTR SetTimer(UINT_PTR id, UINT elapse, void* unused = nullptr);
    BOOL KillTimer(UINT_PTR id);

    // Window state.
    void SetWindowText(const wchar_t* text);
    void GetWindowText(CString& text) const;
    CString GetWindowText() const;
    int GetWindowTextLength() const;
    BOOL EnableWindow(BOOL enable = TRUE);   // returns whether it was disabled before
    BOOL IsWindowEnabled() const;
    BOOL ShowWindow(int cmd);                // returns whether it was visible before
    BOOL IsWindowVisible() const;
    BOOL IsIconic() const;
    // after: &CWnd::wndTop, &CWnd::wndBottom, or the window to go below (flags SWP_...).
    BOOL SetWindowPos(const CWnd* after, int x, int y, int cx, int cy, UINT flags);
    static const CWnd wndTop;
    static const CWnd wndBottom;
    void MoveWindow(int x, int y, int cx, int cy, BOOL repaint = TRUE);
    void MoveWindow(const CRect& r, BOOL repaint = TRUE) { MoveWindow(r.left, r.top, r.Width(), r.Height(), repaint); }
    void GetWindowRect(CRect* r) const;      // screen coordinates, frame excluded
    void GetClientRect(CRect* r) const;
    void ScreenToClient(CRect* r) const;
    void ScreenToClient(CPoint* p) const;
    void ClientToScreen(CRect* r) const;
    void ClientToScreen(CPoint* p) const;
    void Invalidate(BOOL erase = TRUE);
    void InvalidateRect(const CRect* r, BOOL erase = TRUE);
    void UpdateWindow();
    CWnd* SetFocus();
    static CWnd* GetFocus();
    CWnd* GetParent() const;
    int GetDlgCtrlID() const;
    // Owner-drawn windows with a backing image: a client DC, released with ReleaseDC.
    CDC* GetDC();
    int ReleaseDC(CDC* dc);

    // Controls of this window by id.  Only this window's own controls are found, never those
    // of a child dialog; IDC_STATIC finds nothing.
    CWnd* GetDlgItem(int id) const;
    HWND GetDlgItemHandle(int id) const;
    void SetDlgItemText(int id, const wchar_t* text);
    int GetDlgItemText(int id, CString& text) const;
    void SetDlgItemInt(int id, UINT value, BOOL isSigned = TRUE);
    UINT GetDlgItemInt(int id, BOOL* translated = nullptr, BOOL isSigned = TRUE) const;
    void CheckDlgButton(int id, UINT check);
    UINT IsDlgButtonChecked(int id) const;
    void CheckRadioButton(int first, int last, int check);
    int GetCheckedRadioButton(int first, int last) const;
    // Controls in creation (template) order.
    std::vector<HWND> controls() const;

    // Icons, system menu.
    HICON SetIcon(HICON icon, BOOL big);
    HICON GetIcon(BOOL big) const;
    // The window's system menu (reached by Alt+Space or a right click on the window's
    // background); revert restores the standard one.  Null for child windows.
    CMenu* GetSystemMenu(BOOL revert);
    // Paints the icon at x, y of the client area; inside OnPaint only.
    BOOL DrawIcon(int x, int y, HICON icon);

    // The handlers.  Defaults do the standard processing.
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual void OnTimer(UINT_PTR id);
    virtual void OnSysCommand(UINT id, LPARAM lParam);
    virtual void OnClose();
    virtual void OnShowWindow(BOOL show, UINT status);
    virtual void OnPaint();
    virtual HICON OnQueryDragIcon();
    virtual void OnDrawItem(int id, DRAWITEMSTRUCT* item);
    virtual void OnHScroll(UINT code, UINT pos, CWnd* bar);
    virtual void OnVScroll(UINT code, UINT pos, CWnd* bar);
    virtual void OnDestroy();

    // Implementation: the layer's bookkeeping of a window.
    struct Impl;
    Impl& impl() const;

protected:
    // Registers widget as this object's window (owned: destroyed with the window).
    HWND createHandle(QWidget* widget, bool ownsWidget);
    void addControl(int id, HWND h);

private:
    mutable std::unique_ptr<Impl> m_impl;
};
