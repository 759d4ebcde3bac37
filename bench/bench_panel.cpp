// The control panel's work for every sample on the user-interface thread: the signal looked up
// in CalibPFT.ini, the value converted and shown in its row, and, for the chart's signal, the
// point drawn on the chart (a sweep of 100 points and its full redraws).  The core's figures run
// without a device, so that only the panel's own work is measured; the dialog's figures run the
// real panel window (offscreen) on the simulated device flooding its link.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QTimer>
#include <chrono>
#include <fstream>
#include <memory>
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "brevan/orvikpft.h"
#include "brevan/panel/controlpanel.h"
#include "brevan/panel/panelcore.h"
#include "devsim/simulator.h"
#include "platform/gdi/targets.h"
#include "platform/multires.h"
#include "brevan_strings.h"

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
        ::setenv("TELLAN_LANG_DIR", (src / "lang").c_str(), 1);
        ::setenv("TELLAN_LANG", "en", 1);
        ::setenv("TELLAN_PORTMAP", "/nonexistent/bench-panel-Ports.ini", 1);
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

// ---- the panel window on a flooding device

class PanelDevice : public COrvikPFT
{
public:
    CDevice* port() const { return m_pDevice; }
    CDravo* link() const { return m_pDravo; }
};

long residentKiB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// Lets the event loop run for about `ms` milliseconds.
void pump(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The panel (modeless, shown offscreen) on the simulated device, whose stream of the enabled
// signals runs as fast as the link takes; O2 is on the chart.
class FloodedPanel
{
public:
    FloodedPanel()
    {
        MultiRes().SetDLSLanguage(brevanResModule(), 0, 0);
        if (!m_sim.start()) return;
        m_com3 = std::make_unique<tellan::devsim::ScopedPort>("COM3", m_sim.slavePath());
        if (!m_pft.OpenCommunicationPort(nullptr, 3) || !m_pft.PrepareControlPanel()) return;
        m_panel = std::make_unique<CControlPanel>(nullptr, m_pft.link(), m_pft.port());
        if (!m_panel->Create(CControlPanel::IDD)) return;
        m_panel->ShowWindow(SW_SHOW);
        m_panel->List().ToggleCheck(9, COL_CHART);
        m_panel->onMessage(kProbe, [this](WPARAM, LPARAM) {
            m_answered = true;
            return LRESULT(0);
        });
        m_sim.setFaults({.flood = true});
        pump(200);
    }
    ~FloodedPanel()
    {
        if (m_panel && m_panel->m_hWnd) m_panel->OnClosePanel();
        m_panel.reset();
        m_pft.ClosePort();
    }
    bool ok() const { return m_panel && m_panel->m_hWnd; }
    CControlPanel& panel() { return *m_panel; }

    // Runs the event loop until the panel has handled `n` samples in all.
    void handleUntil(std::uint64_t n)
    {
        while (m_panel->SamplesHandled() < n) pump(5);
    }
    // Milliseconds from posting a message to the panel until its handler ran.
    double probe()
    {
        m_answered = false;
        const auto t = std::chrono::steady_clock::now();
        if (!::PostMessage(m_panel->m_hWnd, kProbe, 0, 0)) return -1; // the queue is full
        while (!m_answered) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
    }

private:
    static constexpr UINT kProbe = WM_APP + 7;
    tellan::devsim::Simulator m_sim;
    std::unique_ptr<tellan::devsim::ScopedPort> m_com3;
    PanelDevice m_pft;
    std::unique_ptr<CControlPanel> m_panel;
    bool m_answered = false;
};

// Samples the panel window turns into list cells and chart points per second while the device
// floods it, with the samples its full queue dropped, and the time its event loop takes to
// answer a posted message meanwhile.
void BM_PanelWindowFlooded(benchmark::State& state)
{
    ProgramDir dir;
    FloodedPanel run;
    if (!run.ok()) {
        state.SkipWithError("the panel did not start on the simulated device");
        return;
    }
    const std::uint64_t handled0 = run.panel().SamplesHandled(), dropped0 = run.panel().SamplesDropped();
    double probeSum = 0, probeMax = 0;
    std::int64_t probes = 0;
    for (auto _ : state) {
        pump(100);
        const double ms = run.probe();
        if (ms < 0) {
            state.SkipWithError("the panel's queue refused the probe");
            break;
        }
        probeSum += ms;
        probeMax = std::max(probeMax, ms);
        ++probes;
    }
    state.counters["samples/s"] = benchmark::Counter(double(run.panel().SamplesHandled() - handled0), benchmark::Counter::kIsRate);
    state.counters["dropped/s"] = benchmark::Counter(double(run.panel().SamplesDropped() - dropped0), benchmark::Counter::kIsRate);
    state.counters["probe_ms"] = probes ? probeSum / double(probes) : 0;
    state.counters["probe_max_ms"] = probeMax;
}
BENCHMARK(BM_PanelWindowFlooded)->UseRealTime()->Iterations(30)->Unit(benchmark::kMillisecond);

// Resident memory of the process after the panel handled 10^4 and 10^6 flooded samples.
void BM_PanelWindowMemory(benchmark::State& state)
{
    ProgramDir dir;
    FloodedPanel run;
    if (!run.ok()) {
        state.SkipWithError("the panel did not start on the simulated device");
        return;
    }
    long small = 0, large = 0;
    for (auto _ : state) {
        const std::uint64_t base = run.panel().SamplesHandled();
        run.handleUntil(base + 10'000);
        small = residentKiB();
        run.handleUntil(base + 1'000'000);
        large = residentKiB();
    }
    state.counters["rss_1e4_KiB"] = double(small);
    state.counters["rss_1e6_KiB"] = double(large);
    state.counters["growth_%"] = small ? 100.0 * double(large - small) / double(small) : 0;
}
BENCHMARK(BM_PanelWindowMemory)->UseRealTime()->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv); // fonts and the panel's window
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
