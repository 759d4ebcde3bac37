// Driving the panel's dialogs from a test: acting inside their modal loops, waiting on
// conditions while the event loop runs, and finding the active dialog.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

#include "brevan/panel/controlpanel.h"
#include "panel_link.h"
#include "platform/ui/dialog.h"

namespace tellan::paneltest {

// The top modal dialog of ours, if any.
inline CDialog* activeDialog()
{
    QWidget* w = QApplication::activeModalWidget();
    return dynamic_cast<CDialog*>(tellan::ui::WindowFromHandle(tellan::ui::HandleFromWidget(w)));
}

// Lets the event loop run until `done` holds; false after `timeout`.
inline bool runUntil(const std::function<bool()>& done, Ms timeout = Ms(10000))
{
    const auto end = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() > end) return false;
        QEventLoop loop;
        QTimer::singleShot(2, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Calls `act` once, from the event loop, when the active dialog is shown with template `id`.
class WhenShown
{
public:
    WhenShown(UINT id, std::function<void(CDialog&)> act) : m_timer(std::make_unique<QTimer>())
    {
        m_timer->setInterval(2);
        QObject::connect(m_timer.get(), &QTimer::timeout, [this, id, act = std::move(act)] {
            CDialog* d = activeDialog();
            if (!d || d->templateId() != id || !d->IsWindowVisible()) return;
            m_timer->stop();
            m_fired = true;
            act(*d);
            // A failed assertion must not leave a modal loop running.
            if (::testing::Test::HasFatalFailure() && !d->ended()) d->EndDialog(-2);
        });
        m_timer->start();
    }
    bool fired() const { return m_fired; }

private:
    std::unique_ptr<QTimer> m_timer;
    bool m_fired = false;
};

// Runs the dialog modally; `act` is called once it is shown.
inline INT_PTR runModalDialog(CDialog& dialog, const std::function<void()>& act)
{
    WhenShown shown(dialog.templateId(), [&](CDialog& d) {
        act();
        if (!d.ended()) d.EndDialog(-2); // a failed step ends the dialog all the same
    });
    const INT_PTR result = dialog.DoModal();
    EXPECT_TRUE(shown.fired());
    return result;
}

// Delivers what is queued for the event loop: the posted messages of `window` and the work
// that their handling scheduled (a control's drawing, a repaint).
inline void drainEvents(HWND window)
{
    do {
        QCoreApplication::processEvents();
    } while (tellan::ui::PendingPosts(window) > 0);
    QCoreApplication::processEvents();
}

// Presses a control of a dialog as a click does.
inline void click(CWnd& dialog, int id)
{
    auto* b = static_cast<CButton*>(dialog.GetDlgItem(id));
    ASSERT_NE(b, nullptr) << "no control " << id;
    b->Click();
}

} // namespace tellan::paneltest
