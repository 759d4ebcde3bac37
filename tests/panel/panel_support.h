// Set-up of the panel's tests: a program directory of their own seeded with the shipped files,
// a GUI application for the chart's fonts, the device object on the simulated device, and the
// dialog's controls kept in memory with the chart control drawing on an image.
#pragma once

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

#include "brevan/orvikpft.h"
#include "brevan/panel/panelcore.h"
#include "panel_link.h"
#include "platform/gdi/targets.h"
#include "support/gui.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace tellan::paneltest {

inline const std::filesystem::path kResources = TELLAN_SOURCE_RESOURCES;

using test::ScopedEnv;

// A program directory with the shipped files and CalibPFT.ini made from the default set.
class ProgramDir
{
public:
    ProgramDir()
        : m_programDir("TELLAN_PROGRAM_DIR", m_dir.path().string()),
          m_langDir("TELLAN_LANG_DIR", (kResources / "lang").string()), m_lang("TELLAN_LANG", "en")
    {
        for (const char* name : {"Default.bld", "Device.bld", "Signals.ini"})
            std::filesystem::copy_file(kResources / name, m_dir.path() / name);
        std::filesystem::copy_file(kResources / "Default.bld", m_dir.path() / "CalibPFT.ini");
    }
    std::string read(const std::string& name) const { return m_dir.read(name); }
    void write(const std::string& name, const std::string& text) const { m_dir.write(name, text); }
    // Replaces the first occurrence of `from` in a file; false when it is not there.
    bool replace(const std::string& name, const std::string& from, const std::string& to) const
    {
        std::string text = read(name);
        const size_t at = text.find(from);
        if (at == std::string::npos) return false;
        text.replace(at, from.size(), to);
        write(name, text);
        return true;
    }

private:
    test::TempDir m_dir;
    ScopedEnv m_programDir;
    ScopedEnv m_langDir;
    ScopedEnv m_lang;
};

// The PFT device object with its link opened to the test.
class PanelDevice : public COrvikPFT
{
public:
    CDevice* port() const { return m_pDevice; }
    CDravo* link() const { return m_pDravo; }
};

// The dialog's controls in memory.  Sliders keep their position inside the range; the chart
// control draws on an image, and invalidations wait for paint() as they wait for the event loop.
class FakeControls : public CPanelControls
{
public:
    struct Control
    {
        bool checked = false;
        bool enabled = true;
        CString text;
        int min = 0, max = 100, tic = 1, pos = 0;
    };

    explicit FakeControls(int chartWidth = 480, int chartHeight = 320) : chart(chartWidth, chartHeight, QImage::Format_RGB32)
    {
        chart.fill(Qt::white);
    }

    void CheckDlgButton(int id, bool checked) override { m_c[id].checked = checked; }
    bool IsDlgButtonChecked(int id) const override { return get(id).checked; }
    void SetDlgItemText(int id, const CString& text) override { m_c[id].text = text; }
    CString GetDlgItemText(int id) const override { return get(id).text; }
    void EnableDlgItem(int id, bool enable) override { m_c[id].enabled = enable; }
    void SetSliderRange(int id, int min, int max) override
    {
        Control& c = m_c[id];
        c.min = min;
        c.max = max;
        c.pos = std::clamp(c.pos, min, max);
    }
    void SetSliderTicFreq(int id, int freq) override { m_c[id].tic = freq; }
    void SetSliderPos(int id, int pos) override
    {
        Control& c = m_c[id];
        c.pos = std::clamp(pos, c.min, c.max);
    }
    int GetSliderPos(int id) const override { return get(id).pos; }
    void Invalidate(int id) override
    {
        ++invalidations[id];
        if (id == 0 || id == IDC_PANEL_CHART) m_chartInvalid = true;
    }
    void DrawOnItem(int id, const DrawFn& draw) override
    {
        if (id != IDC_PANEL_CHART) return;
        CImageDC dc(chart);
        draw(dc, CRect(0, 0, chart.width(), chart.height()));
    }
    void RedrawItem(int id, const DrawFn& draw) override
    {
        if (id != IDC_PANEL_CHART) return;
        chart.fill(Qt::white);
        DrawOnItem(id, draw);
    }

    // The event loop gets to the invalidated chart: erased, then WM_DRAWITEM.
    void paint(CControlPanelCore& core)
    {
        if (!m_chartInvalid) return;
        m_chartInvalid = false;
        RedrawItem(IDC_PANEL_CHART, [&](CDC& dc, const CRect& r) { core.DrawChart(dc, r); });
    }
    const Control& get(int id) const
    {
        static const Control none;
        const auto it = m_c.find(id);
        return it == m_c.end() ? none : it->second;
    }

    QImage chart;
    std::map<int, int> invalidations;

private:
    std::map<int, Control> m_c;
    bool m_chartInvalid = false;
};

// Program directory, simulated device on COM3 and the device object opened on it.
class PanelFixture : public ::testing::Test
{
protected:
    explicit PanelFixture(devsim::Options options = {}) : m_device(std::move(options)) {}

    void SetUp() override
    {
        ASSERT_TRUE(m_device.start());
        ASSERT_TRUE(m_pft.OpenCommunicationPort(reinterpret_cast<HWND>(std::uintptr_t(0x100)), 3));
        m_listCore.SetDevice(m_pft.port(), m_pft.link());
        sim().clearCommands();
    }
    void TearDown() override
    {
        m_core.reset();
        m_pft.ClosePort();
    }

    devsim::Simulator& sim() { return m_device.sim; }
    CControlPanelCore& core()
    {
        if (!m_core) m_core = std::make_unique<CControlPanelCore>(m_pft.link(), m_pft.port(), m_controls, m_list);
        return *m_core;
    }
    // Signal list and controls as the panel's start leaves them, without the thread.
    void startPanel()
    {
        ASSERT_TRUE(core().InitPanel(m_sink));
        core().Acquisition().Stop(CAcquisition::kStopWaitMs);
    }

    ProgramDir m_dir;
    SimulatedDevice m_device;
    PanelDevice m_pft;
    FakeControls m_controls;
    CSignalCellsModel m_list;
    CCalibListCore m_listCore;
    QueueSink m_sink;
    std::unique_ptr<CControlPanelCore> m_core;
};

} // namespace tellan::paneltest
