// Drives the modal dialogs that a call opens, from inside their loops, the way a technician
// would: each step waits until the active dialog has its template and its condition holds,
// then acts on it through its controls.  A step that never comes fails the test and cancels
// whatever is open, so a broken dialog cannot hang the program.
#pragma once

#include <QApplication>
#include <QTimer>
#include <chrono>
#include <deque>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"

namespace tellan::test {

// The top modal dialog of ours, or null.
inline CDialog* activeDialog()
{
    return dynamic_cast<CDialog*>(ui::WindowFromHandle(ui::HandleFromWidget(QApplication::activeModalWidget())));
}

inline void click(CDialog& d, int id)
{
    auto* b = dynamic_cast<CButton*>(d.GetDlgItem(id));
    ASSERT_NE(b, nullptr) << "no button " << id;
    ASSERT_TRUE(b->IsWindowEnabled()) << "button " << id << " is disabled";
    b->Click();
}

inline bool enabled(CDialog& d, int id)
{
    CWnd* w = d.GetDlgItem(id);
    return w && w->IsWindowEnabled();
}

inline CString text(CDialog& d, int id)
{
    CString s;
    d.GetDlgItemText(id, s);
    return s;
}

class DialogScript
{
public:
    using Act = std::function<void(CDialog&)>;
    using Ready = std::function<bool(CDialog&)>;

    // When the dialog with template `id` is active (and `ready` holds), `act` on it.
    DialogScript& on(UINT id, Act act, Ready ready = {}, std::string what = {})
    {
        m_steps.push_back({id, std::move(ready), std::move(act), what.empty() ? "dialog " + std::to_string(id) : what});
        return *this;
    }

    // Runs `call` (which opens the dialogs) with the steps acting inside its modal loops.
    // Every step must have run by the time it returns.
    template <class Call>
    auto run(Call call)
    {
        QTimer timer;
        timer.setInterval(5);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        bool inTick = false;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (inTick) return;
            inTick = true;
            CDialog* d = activeDialog();
            if (std::chrono::steady_clock::now() > deadline) {
                if (!m_timedOut) ADD_FAILURE() << "the script's step never came: " << (m_steps.empty() ? "" : m_steps.front().what);
                m_timedOut = true;
                m_steps.clear();
                if (d && !d->ended()) d->EndDialog(IDCANCEL);
            } else if (d && !d->ended() && !m_steps.empty()) {
                Step& s = m_steps.front();
                if (d->templateId() == s.id && d->IsWindowVisible() && (!s.ready || s.ready(*d))) {
                    Step step = std::move(s);
                    m_steps.pop_front();
                    step.act(*d);
                }
            }
            inTick = false;
        });
        timer.start();
        auto result = call();
        timer.stop();
        EXPECT_TRUE(m_steps.empty()) << "steps left, the next: " << m_steps.front().what;
        return result;
    }

private:
    struct Step
    {
        UINT id;
        Ready ready;
        Act act;
        std::string what;
    };
    std::deque<Step> m_steps;
    bool m_timedOut = false;
};

} // namespace tellan::test
