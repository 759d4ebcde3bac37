// A host window and the simulated device on COM3 for the calibration interface's tests.  Each
// test runs in a private program directory seeded with the shipped profile files, with English
// language resources, and answers the message boxes itself.
#pragma once

#include <QMainWindow>
#include <QMenuBar>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "brevan/calib1632.h"
#include "brevan/orvikpft.h"
#include "calibmenu.h"
#include "platform/msgservice.h"
#include "platform/stringpath.h"
#include "platform/ui/hostwnd.h"
#include "support/devsim_fixture.h"
#include "support/gui.h"
#include "support/profile.h"

namespace tellan::test {

// A host program's window: a QMainWindow made a window of the dialog layer.
struct HostWindow
{
    HostWindow()
    {
        wnd.Attach(&widget);
        widget.resize(400, 300);
        widget.show();
    }
    HWND h() const { return wnd.m_hWnd; }
    // Texts of the top-level items of the menu bar shown on the window.
    std::vector<std::string> barTexts() const
    {
        std::vector<std::string> out;
        if (auto* bar = qobject_cast<QMenuBar*>(widget.menuWidget()))
            for (QAction* a : bar->actions()) out.push_back(a->text().toStdString() + (a->isEnabled() ? "" : " (off)"));
        return out;
    }

    QMainWindow widget;
    CWnd wnd;
};

// Message boxes answered and recorded, and whether the host window was enabled while one showed.
class ProbeMessages : public ScriptedMessages
{
public:
    int MessageBox(HWND owner, const CString& text, const CString& caption, UINT type) override
    {
        if (CWnd* w = CWnd::FromHandle(watched)) windowEnabled.push_back(w->IsWindowEnabled());
        return ScriptedMessages::MessageBox(owner, text, caption, type);
    }
    HWND watched = nullptr;
    std::vector<bool> windowEnabled;
};

// Top-level items of a menu: text and whether enabled.
inline std::vector<std::string> menuTexts(HMENU menu)
{
    std::vector<std::string> out;
    CMenu* m = ui::MenuFromHandle(menu);
    if (!m) return out;
    for (const auto& item : m->items())
        out.push_back(ToUtf8(item.text) + ((item.flags & (MF_GRAYED | MF_DISABLED)) ? " (off)" : ""));
    return out;
}

// CCalib1632 on a device of the test's own kind.
class TestCalib : public CCalib1632
{
public:
    explicit TestCalib(COrvikPFT* device) : CCalib1632(device) {}
};

class CalibFixture : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_devsim.ok()); }
    void TearDown() override
    {
        // No test leaves the process-wide menu state behind.
        EXPECT_TRUE(brevan::CalibMenu().windows.empty());
        EXPECT_EQ(brevan::CalibMenu().locks, 0);
    }

    std::vector<std::string> kinds() const
    {
        std::vector<std::string> out;
        for (const auto& c : m_sim.commands()) out.push_back(c.kindName());
        return out;
    }

    PrivateProfile m_profile{"Default.bld", "Device.bld", "Signals.ini"};
    DevsimTerminal m_devsim{"COM3"};
    devsim::Simulator& m_sim = m_devsim.sim;
    ProbeMessages m_messages;
};

} // namespace tellan::test
