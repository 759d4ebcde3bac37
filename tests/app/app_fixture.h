// The device manager's tests: a program directory of their own, seeded with the shipped files, the serial
// ports COM1..COM4 mapped to present or absent paths, the simulated device on USB, and a
// message service that also records which of the main dialog's controls were enabled while
// a message was shown.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

#include "devsim/simulator.h"
#include "platform/msgservice.h"
#include "platform/ui/app.h"
#include "platform/ui/dialog.h"
#include "platform/ui/wnd.h"
#include "platform/multires.h"
#include "test_strings.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "testdlg.h"
#include "ui_support.h"

namespace tellan::test {

inline const std::filesystem::path kResources = TELLAN_SOURCE_RESOURCES;

// The four controls that a child dialog disables.
inline const int kMainControls[] = {IDC_COMBO_PORT, IDC_CONTROL_PANEL, IDC_TSI, IDOK};

inline std::vector<bool> enabledControls(CWnd* dlg)
{
    std::vector<bool> out;
    for (int id : kMainControls) out.push_back(dlg && dlg->GetDlgItem(id) && dlg->GetDlgItem(id)->IsWindowEnabled());
    return out;
}

// Presses `button` of the next dialog with template `id` that comes up modally, as a user
// would; its controls' states of the main window are noted when it shows.
inline void pressInNextDialog(UINT id, int button, std::vector<bool>* mainWhileOpen = nullptr)
{
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [=] {
        auto* d = dynamic_cast<CDialog*>(
            tellan::ui::WindowFromHandle(tellan::ui::HandleFromWidget(QApplication::activeModalWidget())));
        if (!d || d->templateId() != id || !d->IsWindowVisible()) return;
        timer->stop();
        timer->deleteLater();
        if (mainWhileOpen) *mainWhileOpen = enabledControls(AfxGetMainWnd());
        d->PostMessage(WM_COMMAND, WPARAM(button), 0);
    });
    timer->start();
}

class RecordingMessages : public ScriptedMessages
{
public:
    int MessageBox(HWND owner, const CString& text, const CString& caption, UINT type) override
    {
        states.push_back(enabledControls(AfxGetMainWnd()));
        return ScriptedMessages::MessageBox(owner, text, caption, type);
    }
    std::vector<std::vector<bool>> states;
};

class AppFixture : public ::testing::Test
{
protected:
    AppFixture()
        : m_programDir("TELLAN_PROGRAM_DIR", m_dir.path().string()),
          m_langDir("TELLAN_LANG_DIR", (kResources / "lang").string()), m_lang("TELLAN_LANG", "en")
    {
        app();
        for (const char* name : {"Default.bld", "Device.bld", "Signals.ini"})
            std::filesystem::copy_file(kResources / name, m_dir.path() / name);
        std::filesystem::copy_file(kResources / "Default.bld", m_dir.path() / "CalibPFT.ini");
        MultiRes().Reset();
        MultiRes().SetLanguage(testResModule(), 1, 0);
        // Every serial port absent unless a test says otherwise.
        for (int n = 1; n <= 4; ++n) setPort(n, false);
    }

    // COMn present (a character device) or absent.
    void setPort(int n, bool present)
    {
        const std::string name = "COM" + std::to_string(n);
        m_ports.erase(name);
        m_ports.emplace(name, std::make_unique<devsim::ScopedPort>(name, present ? "/dev/null" : (m_dir.path() / "absent").string()));
    }
    // USB on the simulated device.
    bool startDevice()
    {
        if (!m_sim.start()) return false;
        m_usb = std::make_unique<devsim::ScopedPort>("USB", m_sim.slavePath());
        return true;
    }
    void setStoredPort(int port) { write("Test.ini", "[Settings]\nComPort=" + std::to_string(port) + "\n"); }
    std::string storedPort() const
    {
        const std::string text = read("Test.ini");
        const auto at = text.find("ComPort=");
        return at == std::string::npos ? "" : text.substr(at + 8, text.find_first_of("\r\n", at) - at - 8);
    }

    std::filesystem::path path(const std::string& name) const { return m_dir.path() / name; }
    std::string read(const std::string& name) const { return m_dir.read(name); }
    void write(const std::string& name, const std::string& text) const { m_dir.write(name, text); }

    TempDir m_dir;
    ScopedEnv m_programDir, m_langDir, m_lang;
    std::map<std::string, std::unique_ptr<devsim::ScopedPort>> m_ports;
    devsim::Simulator m_sim;
    std::unique_ptr<devsim::ScopedPort> m_usb;
    RecordingMessages m_messages;
};

} // namespace tellan::test
