// The registry of live windows: handles, posted messages and timers.
#include <QCoreApplication>
#include <QPointer>
#include <QTimerEvent>
#include <QWidget>
#include <atomic>
#include <mutex>
#include <unordered_map>

#include "platform/gdi/targets.h"
#include "ui_p.h"

namespace tellan::ui {
namespace detail {
namespace {

struct Entry
{
    QWidget* widget = nullptr;
    CWnd* owner = nullptr;
    std::unique_ptr<CWnd> wrapper;
    Receiver* receiver = nullptr;
    HWND parent = nullptr;
    int id = 0;
    std::size_t pending = 0;
    std::uint64_t refused = 0;
    QMetaObject::Connection destroyed;
};

struct Registry
{
    std::mutex mutex;
    std::unordered_map<std::uintptr_t, Entry> byHandle;
    std::unordered_map<const QWidget*, std::uintptr_t> byWidget;
    // Handles start above the insertion places of SetWindowPos and are never reused.
    std::uintptr_t next = 0x10000;
    std::atomic<std::uint64_t> refused{0};
};

Registry& registry()
{
    static Registry* r = new Registry;   // outlives every window, also at exit
    return *r;
}

std::uintptr_t key(HWND h) { return reinterpret_cast<std::uintptr_t>(h); }

} // namespace

QEvent::Type PostedMessage::type()
{
    static const auto t = QEvent::Type(QEvent::registerEventType());
    return t;
}

bool Receiver::event(QEvent* e)
{
    if (e->type() != PostedMessage::type()) return QObject::event(e);
    auto* m = static_cast<PostedMessage*>(e);
    CWnd* wnd = nullptr;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        auto it = r.byHandle.find(key(m_handle));
        if (it == r.byHandle.end()) return true;   // the window went: dropped
        --it->second.pending;
        wnd = it->second.owner;
    }
    if (wnd) {
        ++dispatching;
        wnd->WindowProc(m->message, m->wParam, m->lParam);
        --dispatching;
    }
    return true;
}

void Receiver::timerEvent(QTimerEvent* e)
{
    for (const auto& [id, qt] : timers) {
        if (qt != e->timerId()) continue;
        if (CWnd* wnd = WindowFromHandle(m_handle)) {
            const UINT_PTR ours = id;
            ++dispatching;
            wnd->WindowProc(WM_TIMER, ours, 0);
            --dispatching;
        }
        return;
    }
}

HWND registerWindow(QWidget* widget, CWnd* owner, std::unique_ptr<CWnd> wrapper, HWND parent, int id)
{
    if (!widget) return nullptr;
    auto& r = registry();
    HWND h;
    {
        std::lock_guard lock(r.mutex);
        if (auto it = r.byWidget.find(widget); it != r.byWidget.end()) return reinterpret_cast<HWND>(it->second);
        const std::uintptr_t k = r.next++;
        h = reinterpret_cast<HWND>(k);
        Entry& e = r.byHandle[k];
        e.widget = widget;
        e.wrapper = std::move(wrapper);
        e.owner = owner ? owner : e.wrapper.get();
        e.parent = parent;
        e.id = id;
        e.receiver = new Receiver(h);
        r.byWidget[widget] = k;
        if (e.wrapper) e.wrapper->m_hWnd = h;
    }
    // A widget destroyed by its parent takes its handle with it.
    QObject::connect(widget, &QObject::destroyed, receiverOf(h), [h] {
        if (QWidget* w = unregisterWindow(h)) (void)w;
    });
    return h;
}

QWidget* unregisterWindow(HWND h)
{
    auto& r = registry();
    Entry taken;
    {
        std::lock_guard lock(r.mutex);
        auto it = r.byHandle.find(key(h));
        if (it == r.byHandle.end()) return nullptr;
        taken = std::move(it->second);
        r.byHandle.erase(it);
        r.byWidget.erase(taken.widget);
    }
    // From here no post can reach the receiver; messages already queued for it are dropped.
    if (taken.receiver) {
        for (const auto& t : taken.receiver->timers) taken.receiver->killTimer(t.second);
        taken.receiver->timers.clear();
        if (taken.receiver->dispatching > 0) taken.receiver->deleteLater();
        else delete taken.receiver;
    }
    if (taken.owner && taken.owner != taken.wrapper.get() && taken.owner->m_hWnd == h) taken.owner->m_hWnd = nullptr;
    return taken.widget;
}

Receiver* receiverOf(HWND h)
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.byHandle.find(key(h));
    return it == r.byHandle.end() ? nullptr : it->second.receiver;
}

HWND parentOf(HWND h)
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.byHandle.find(key(h));
    return it == r.byHandle.end() ? nullptr : it->second.parent;
}

int idOf(HWND h)
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.byHandle.find(key(h));
    return it == r.byHandle.end() ? 0 : it->second.id;
}

} // namespace detail

using namespace detail;

CWnd* WindowFromHandle(HWND h)
{
    if (!h) return nullptr;
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.byHandle.find(key(h));
    return it == r.byHandle.end() ? nullptr : it->second.owner;
}

QWidget* WidgetFromHandle(HWND h)
{
    if (!h) return nullptr;
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.byHandle.find(key(h));
    return it == r.byHandle.end() ? nullptr : it->second.widget;
}

CBackingWidget* BackingWidgetFromHandle(HWND h)
{
    return dynamic_cast<CBackingWidget*>(WidgetFromHandle(h));
}

HWND HandleFromWidget(const QWidget* widget)
{
    if (!widget) return nullptr;
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.byWidget.find(widget);
    return it == r.byWidget.end() ? nullptr : reinterpret_cast<HWND>(it->second);
}

std::size_t LiveWindowCount()
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return r.byHandle.size();
}

std::uint64_t RefusedPosts(HWND h)
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.byHandle.find(key(h));
    return it == r.byHandle.end() ? 0 : it->second.refused;
}

std::uint64_t TotalRefusedPosts()
{
    return registry().refused.load();
}

std::size_t PendingPosts(HWND h)
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.byHandle.find(key(h));
    return it == r.byHandle.end() ? 0 : it->second.pending;
}

HWND RegisterControl(QWidget* widget, CWnd* parent, int id, std::unique_ptr<CWnd> wrapper)
{
    return registerWindow(widget, nullptr, std::move(wrapper), parent ? parent->m_hWnd : nullptr, id);
}

void NotifyCommand(HWND control, WORD code)
{
    const HWND parent = parentOf(control);
    if (!parent) return;
    ::SendMessage(parent, WM_COMMAND, MAKEWPARAM(WORD(idOf(control)), code), LPARAM(reinterpret_cast<std::uintptr_t>(control)));
}

LRESULT NotifyParent(HWND control, NMHDR& header)
{
    const HWND parent = parentOf(control);
    if (!parent) return 0;
    header.hwndFrom = control;
    header.idFrom = UINT_PTR(idOf(control));
    return ::SendMessage(parent, WM_NOTIFY, WPARAM(header.idFrom), LPARAM(reinterpret_cast<std::intptr_t>(&header)));
}

LRESULT NotifyParent(HWND control, UINT code)
{
    NMHDR header;
    header.code = code;
    return NotifyParent(control, header);
}

} // namespace tellan::ui

BOOL IsWindow(HWND h)
{
    if (!h) return FALSE;
    auto& r = tellan::ui::detail::registry();
    std::lock_guard lock(r.mutex);
    return r.byHandle.count(tellan::ui::detail::key(h)) ? TRUE : FALSE;
}

BOOL PostMessage(HWND h, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!h || !QCoreApplication::instance()) return FALSE;
    auto& r = tellan::ui::detail::registry();
    std::lock_guard lock(r.mutex);
    auto it = r.byHandle.find(tellan::ui::detail::key(h));
    if (it == r.byHandle.end()) return FALSE;
    auto& e = it->second;
    if (e.pending >= tellan::ui::kMaxPostedMessages) {
        ++e.refused;
        ++r.refused;
        return FALSE;
    }
    ++e.pending;
    QCoreApplication::postEvent(e.receiver, new tellan::ui::detail::PostedMessage(message, wParam, lParam));
    return TRUE;
}

LRESULT SendMessage(HWND h, UINT message, WPARAM wParam, LPARAM lParam)
{
    CWnd* wnd = tellan::ui::WindowFromHandle(h);
    return wnd ? wnd->WindowProc(message, wParam, lParam) : 0;
}
