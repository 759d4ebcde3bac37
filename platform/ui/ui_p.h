// Private parts of the dialog layer shared by its units.
#pragma once

#include <QEvent>
#include <QObject>
#include <QString>
#include <map>
#include <memory>

#include "platform/ui/menu.h"
#include "platform/ui/wnd.h"

class QPainter;
class QButtonGroup;

namespace tellan::ui::detail {

inline QString toQ(const std::wstring& s) { return QString::fromStdWString(s); }
inline CString fromQ(const QString& s) { return CString(s.toStdWString()); }

// Receives a window's posted messages and timers on the user-interface thread.  It lives as
// long as the window's handle; posting happens under the registry's lock, so a post never
// reaches a receiver that is gone.
class Receiver final : public QObject
{
public:
    explicit Receiver(HWND h) : m_handle(h) {}
    HWND handle() const { return m_handle; }
    bool event(QEvent* e) override;
    void timerEvent(QTimerEvent* e) override;
    std::map<UINT_PTR, int> timers;   // our id -> Qt's
    int dispatching = 0;

private:
    HWND m_handle;
};

class PostedMessage final : public QEvent
{
public:
    static QEvent::Type type();
    PostedMessage(UINT m, WPARAM w, LPARAM l) : QEvent(type()), message(m), wParam(w), lParam(l) {}
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// Registers widget as a window (UI thread).  owner answers FromHandle; wrapper, when given,
// is owned by the registry (controls).  ownsWidget: the widget is deleted with the handle.
HWND registerWindow(QWidget* widget, CWnd* owner, std::unique_ptr<CWnd> wrapper, HWND parent, int id);
// Forgets the handle; the widget stays.  Returns the widget.
QWidget* unregisterWindow(HWND h);
Receiver* receiverOf(HWND h);
HWND parentOf(HWND h);
int idOf(HWND h);

} // namespace tellan::ui::detail

struct CWnd::Impl
{
    std::map<UINT, MessageHandler> messages;
    std::map<std::pair<UINT, WORD>, CommandHandler> commands;
    std::map<std::pair<UINT, UINT>, NotifyHandler> notifies;
    std::vector<std::pair<int, HWND>> controls;   // template order
    HICON iconBig = nullptr, iconSmall = nullptr;
    std::unique_ptr<CMenu> systemMenu;
    QPainter* painter = nullptr;   // while OnPaint runs
    bool owner = false;            // this object made the window
    bool ownsWidget = false;       // and deletes its widget with it
};

struct HICON__;
