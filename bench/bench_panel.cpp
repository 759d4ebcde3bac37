// The control panel's work for every sample on the user-interface thread: the signal looked up
// in CalibPFT.ini, the value converted and shown in its row, and, for the chart's signal, the
// point drawn on the chart (a sweep of 100 points and its full redraws).  No device: the start
// runs without a link, so that only the panel's own work is measured.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "brevan/panel/panelcore.h"
#include "platform/gdi/targets.h"

namespace fs = std::filesystem;

namespace {

constexpr unsigned kRowCodes[] = {0, 1, 2, 3, 4, 7, 8, 10, 12, 13, 14, 15, 16, 18, 19, 20, 23, 24, 26, 30, 31};

class ProgramDir
{
public:
    ProgramDir()
    {
        std::string tmpl = (fs::temp_directory_path() / "bench-panel-XXXXXX").string();
        m_dir = ::mkdtemp(tmpl.data());
        const fs::path src = TELLAN_SOURCE_RESOURCES;
        for (const char* name : {"Default.bld", "Device.bld", "Signals.ini"}) fs::copy_file(src / name, m_dir / name);
        fs::copy_file(src / "Default.bld", m_dir / "CalibPFT.ini");
        // Files saved a while ago, as they are while the panel runs.
        const std::time_t past = std::time(nullptr) - 3600;
        const struct timespec times[2] = {{past, 0}, {past, 0}};
        for (const char* name : {"CalibPFT.ini", "Signals.ini"}) ::utimensat(AT_FDCWD, (m_dir / name).c_str(), times, 0);
        ::setenv("TELLAN_PROGRAM_DIR", m_dir.c_str(), 1);
        ::setenv("TELLAN_SYSTEM_INI", (m_dir / "system.ini").c_str(), 1);
    }
    ~ProgramDir() { fs::remove_all(m_dir); }

private:
    fs::path m_dir;
};

// The chart control on an image; an invalidated chart is drawn again before the next sample,
// as an idle event loop would.
class ImageControls : public CPanelControls
{
public:
    ImageControls() : m_chart(480, 320, QImage::Format_RGB32) { m_chart.fill(Qt::white); }

    void CheckDlgButton(int id, bool checked) override { m_checked[id] = checked; }
    bool IsDlgButtonChecked(int id) const override { return m_checked.count(id) && m_checked.at(id); }
    void SetDlgItemText(int id, const CString& text) override { m_text[id] = text; }
    CString GetDlgItemText(int id) const override { return m_text.count(id) ? m_text.at(id) : CString(); }
    void EnableDlgItem(int, bool) override {}
    void SetSliderRange(int, int, int) override {}
    void SetSliderTicFreq(int, int) override {}
    void SetSliderPos(int id, int pos) override { m_pos[id] = pos; }
    int GetSliderPos(int id) const override { return m_pos.count(id) ? m_pos.at(id) : 0; }
    void Invalidate(int id) override { m_invalid |= id == 0 || id == IDC_PANEL_CHART; }
    void DrawOnItem(int id, const DrawFn& draw) override
    {
        if (id != IDC_PANEL_CHART) return;
        CImageDC dc(m_chart);
        draw(dc, CRect(0, 0, m_chart.width(), m_chart.height()));
    }
    void RedrawItem(int id, const DrawFn& draw) override
    {
        if (id != IDC_PANEL_CHART) return;
        m_chart.fill(Qt::white);
        DrawOnItem(id, draw);
    }
    void paint(CControlPanelCore& core)
    {
        if (!m_invalid) return;
        m_invalid = false;
        RedrawItem(IDC_PANEL_CHART, [&](CDC& dc, const CRect& r) { core.DrawChart(dc, r); });
    }

private:
    QImage m_chart;
    std::map<int, bool> m_checked;
    std::map<int, CString> m_text;
    std::map<int, int> m_pos;
    bool m_invalid = false;
};

struct NullSink : SampleSink
{
    bool Post(UINT, std::uintptr_t, std::intptr_t) override { return false; }
};

// Samples of the shipped list's signals in turn; every `chartEvery`-th one is O2, the chart's.
void runSamples(benchmark::State& state, bool chart)
{
    ProgramDir dir;
    ImageControls controls;
    CSignalCellsModel list;
    NullSink sink;
    CControlPanelCore core(nullptr, nullptr, controls, list);
    core.InitPanel(sink);
    CCalibListCore listCore;
    if (chart) {
        list.SetItemData(9, COL_CHART, 1);
        listCore.OnCheckChanged(list, 9, COL_CHART); // O2
    }
    std::size_t i = 0;
    short value = 0;
    for (auto _ : state) {
        const unsigned code = kRowCodes[i++ % std::size(kRowCodes)];
        core.OnSignalSample(code, std::intptr_t(1500 + (value = short((value + 37) % 1000))));
        controls.paint(core);
    }
    state.counters["samples/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    benchmark::DoNotOptimize(list.GetItemText(9, COL_VALUE));
}

void BM_PanelSamples(benchmark::State& state)
{
    runSamples(state, false);
}
BENCHMARK(BM_PanelSamples);

// One signal in 21 is charted: incremental points, and a full drawing every 101 of them.
void BM_PanelSamplesWithChart(benchmark::State& state)
{
    runSamples(state, true);
}
BENCHMARK(BM_PanelSamplesWithChart);

// Only the chart's signal: every sample is a point.
void BM_PanelChartPoints(benchmark::State& state)
{
    ProgramDir dir;
    ImageControls controls;
    CSignalCellsModel list;
    NullSink sink;
    CControlPanelCore core(nullptr, nullptr, controls, list);
    core.InitPanel(sink);
    CCalibListCore listCore;
    list.SetItemData(9, COL_CHART, 1);
    listCore.OnCheckChanged(list, 9, COL_CHART);
    short value = 0;
    for (auto _ : state) {
        core.OnSignalSample(13, std::intptr_t(1500 + (value = short((value + 37) % 1000))));
        controls.paint(core);
    }
    state.counters["samples/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PanelChartPoints);

} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv); // fonts
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
