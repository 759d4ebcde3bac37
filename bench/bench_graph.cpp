// Chart drawing on a 1920 x 1080 image.  Every ratio is measured inside one benchmark run, the
// two sides alternating, so that both see the same machine load:
// - BM_ChartDraw[AA]: G_Chart::Draw of one random-walk curve of 10^3 to 10^6 points beside a
//   QPainter::drawPolyline of the same projected points clipped to the plot, as an application
//   draws (counter "vs_polyline": chart time / polyline time);
// - BM_ChartDrawWide: the same curve with a pen 1, 2 or 3 pixels wide (counter "vs_one_pixel");
// - BM_ChartFrame: a chart's frame (background, frame, title, legend, grids, labels) without
//   its curve, beside a whole chart of 10^3 points (counter "frame_share");
// - BM_DegenerateAxes: an empty graph whose axes have negative digit counts on a target far
//   larger than the device;
// - BM_AddPtToCrv: AddPtToCrv per point over sweeps of 100 points, as the control panel's live
//   chart uses it.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "graph/graph.h"
#include "platform/gdi/targets.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080, kMaxPoints = 1000000;
using Clock = std::chrono::steady_clock;
// Seconds each side of a ratio gets, in alternating turns.
constexpr double kBudget = 0.6;

struct Data
{
    std::vector<double> x, y;
    Data() : x(kMaxPoints), y(kMaxPoints)
    {
        std::mt19937 rng(42);
        std::normal_distribution<double> step(0, 1);
        double v = 0;
        for (int i = 0; i < kMaxPoints; ++i) {
            v += step(rng);
            x[size_t(i)] = i;
            y[size_t(i)] = v;
        }
    }
};

const Data& data()
{
    static const Data d;
    return d;
}

QImage& image()
{
    static QImage img(kWidth, kHeight, QImage::Format_RGB32);
    return img;
}

// One graph with its range fixed to the first n points, so that drawing is all that is measured.
// Like the plain polyline it draws over the image as it is (no background fill).
struct Chart
{
    G_Chart chart{G_Chart::SL_NONE, 1, RGB(0, 0, 0), GCOLOR_NONE};
    G_Graph graph;
    G_Curve curve{L"walk", CRV_SOLID, RGB(200, 0, 0), 1};
    double lo = 0, hi = 0;
    explicit Chart(int n, int width = 1)
    {
        const Data& d = data();
        lo = hi = d.y[0];
        for (int i = 0; i < n; ++i) {
            lo = std::min(lo, d.y[size_t(i)]);
            hi = std::max(hi, d.y[size_t(i)]);
        }
        graph.AsseX()->Autoscale(false, false);
        graph.AsseX()->Range(0, n, 0);
        graph.AsseY()->Autoscale(false, false);
        graph.AsseY()->Range(lo, hi, 0);
        curve.Style(CRV_SOLID, RGB(200, 0, 0), width);
        curve.SetData(n, d.x.data(), d.y.data(), nullptr, nullptr, nullptr, false);
        graph.Attach(&curve, false);
        chart.Attach(&graph, false);
    }
    void draw()
    {
        CImageDC dc(image());
        CRect r(0, 0, kWidth, kHeight);
        chart.Draw(&dc, &r);
    }
};

// The curve's points in device pixels as the chart's axes map them, and the plot they lie in.
struct Projected
{
    QPolygonF poly;
    QRect plot;
};

Projected projected(Chart& c, int n)
{
    c.draw();
    Projected p;
    p.poly.reserve(n);
    const Data& d = data();
    for (int i = 0; i < n; ++i)
        p.poly.append(QPointF(c.graph.AsseX()->Pixel(d.x[size_t(i)]), c.graph.AsseY()->Pixel(d.y[size_t(i)])));
    // The plot: the axes' ends, both included.
    p.plot = QRect(QPoint(c.graph.AsseX()->Pixel(0), c.graph.AsseY()->Pixel(c.hi)),
                   QPoint(c.graph.AsseX()->Pixel(n), c.graph.AsseY()->Pixel(c.lo)));
    return p;
}

void polyline(const Projected& p, bool aa, int width = 0)
{
    QPainter painter(&image());
    painter.setRenderHint(QPainter::Antialiasing, aa);
    painter.setClipRect(p.plot);
    painter.setPen(QPen(QColor(200, 0, 0), width));
    painter.drawPolyline(p.poly);
}

// Seconds per call of a and of b, alternating until both had `budget` seconds in all.
std::pair<double, double> alternate(const std::function<void()>& a, const std::function<void()>& b, double budget)
{
    double ta = 0, tb = 0;
    int n = 0;
    while ((ta + tb < budget) || n < 3) {
        auto t0 = Clock::now();
        a();
        auto t1 = Clock::now();
        b();
        auto t2 = Clock::now();
        ta += std::chrono::duration<double>(t1 - t0).count();
        tb += std::chrono::duration<double>(t2 - t1).count();
        ++n;
    }
    return {ta / n, tb / n};
}

void chartVsPolyline(benchmark::State& state, bool aa)
{
    const int n = int(state.range(0));
    Chart c(n);
    const bool oldAA = graphAntiAliasing(aa);
    const Projected p = projected(c, n);
    double chart = 0, poly = 0;
    for (auto _ : state) {
        const auto [a, b] = alternate([&] { c.draw(); }, [&] { polyline(p, aa); }, kBudget);
        chart += a;
        poly += b;
        state.SetIterationTime(a);
    }
    graphAntiAliasing(oldAA);
    state.counters["vs_polyline"] = chart / poly;
    state.counters["polyline_ms"] = poly / double(state.iterations()) * 1e3;
    state.counters["chart_ms"] = chart / double(state.iterations()) * 1e3;
}

void BM_ChartDraw(benchmark::State& state)
{
    chartVsPolyline(state, false);
}
void BM_ChartDrawAA(benchmark::State& state)
{
    chartVsPolyline(state, true);
}
BENCHMARK(BM_ChartDraw)->RangeMultiplier(10)->Range(1000, kMaxPoints)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChartDrawAA)->RangeMultiplier(10)->Range(1000, kMaxPoints)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Aliased curves 2 and 3 pixels wide against the same curve one pixel wide.
void BM_ChartDrawWide(benchmark::State& state)
{
    const int width = int(state.range(0)), n = int(state.range(1));
    Chart wide(n, width), thin(n, 1);
    const bool oldAA = graphAntiAliasing(false);
    double tw = 0, tt = 0;
    for (auto _ : state) {
        const auto [a, b] = alternate([&] { wide.draw(); }, [&] { thin.draw(); }, kBudget);
        tw += a;
        tt += b;
        state.SetIterationTime(a);
    }
    graphAntiAliasing(oldAA);
    state.counters["vs_one_pixel"] = tw / tt;
}
BENCHMARK(BM_ChartDrawWide)->ArgsProduct({{1, 2, 3}, {100000}})->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// What a chart costs besides its curves: a white background, a frame, a title, a legend and
// both grids with their labels.
struct FullChart
{
    G_Chart chart{G_Chart::SL_TOP_RIGHT, 1, RGB(0, 0, 0), RGB(255, 255, 255)};
    G_Graph graph;
    G_Curve curve{L"walk", CRV_SOLID, RGB(200, 0, 0), 1};
    explicit FullChart(int n)
    {
        chart.Titolo(L"Flow", nullptr, 12, GTXT_BOLD);
        graph.AsseX()->Format(L"s", G_Asse::FA_NUMBER, 5, 0, G_Asse::TS_EXTERNAL, false, false);
        graph.AsseY()->Format(L"L/s", G_Asse::FA_NUMBER, 5, 1, G_Asse::TS_EXTERNAL, false, false);
        graph.AsseX()->Grid(true);
        graph.AsseY()->Grid(true);
        graph.AsseX()->Autoscale(false, false);
        graph.AsseX()->Range(0, 1000, 0);
        graph.AsseY()->Autoscale(false, false);
        graph.AsseY()->Range(-60, 60, 0);
        curve.SetData(n, data().x.data(), data().y.data(), nullptr, nullptr, nullptr, false);
        graph.Attach(&curve, false);
        chart.Attach(&graph, false);
    }
    void draw()
    {
        CImageDC dc(image());
        CRect r(0, 0, kWidth, kHeight);
        chart.Draw(&dc, &r);
    }
};

void BM_ChartFrame(benchmark::State& state)
{
    FullChart frame(0), whole(1000);
    double tf = 0, tw = 0;
    for (auto _ : state) {
        const auto [a, b] = alternate([&] { frame.draw(); }, [&] { whole.draw(); }, kBudget);
        tf += a;
        tw += b;
        state.SetIterationTime(a);
    }
    state.counters["frame_ms"] = tf / double(state.iterations()) * 1e3;
    state.counters["chart_1000_ms"] = tw / double(state.iterations()) * 1e3;
    state.counters["frame_share"] = tf / tw;
}
BENCHMARK(BM_ChartFrame)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// An empty graph with negative digit counts on a 10^7-pixel target: the tick count is bounded.
void BM_DegenerateAxes(benchmark::State& state)
{
    G_Chart chart(G_Chart::SL_NONE, 1, RGB(0, 0, 0), RGB(255, 255, 255));
    G_Graph g;
    for (G_Asse* a : {static_cast<G_Asse*>(g.AsseX()), static_cast<G_Asse*>(g.AsseY())}) {
        a->Format(L"t", G_Asse::FA_NUMBER, -1000, 20, G_Asse::TS_EXTERNAL, false, false);
        a->Autoscale(false, false);
        a->Range(0, 1e-5, 0);
        a->Grid(true);
    }
    chart.Attach(&g, false);
    for (auto _ : state) {
        CImageDC dc(image());
        CRect r(0, 0, 10000000, 10000000);
        chart.Draw(&dc, &r);
    }
}
BENCHMARK(BM_DegenerateAxes)->Unit(benchmark::kMillisecond);

// Live drawing: every sample is one AddPtToCrv on a fresh device context of the image.  A sweep
// is 100 samples across the chart; between sweeps the chart is cleared and redrawn (as the
// control panel does when AddPtToCrv asks for it), which is not timed.
void BM_AddPtToCrv(benchmark::State& state)
{
    const bool oldAA = graphAntiAliasing(state.range(0) != 0);
    G_Chart chart(G_Chart::SL_NONE, 1, RGB(0, 0, 0), RGB(255, 255, 255));
    G_Graph graph;
    G_Curve curve(L"live", CRV_SOLID, RGB(200, 0, 0), 1);
    graph.AsseX()->Autoscale(false, false);
    graph.AsseX()->Range(0, 100, 0);
    graph.AsseY()->Autoscale(false, false);
    graph.AsseY()->Range(-20, 20, 0);
    graph.Attach(&curve, false);
    chart.Attach(&graph, false);
    const Data& d = data();
    long i = 0;
    double seconds = 0;
    for (auto _ : state) {
        curve.SetData(0, nullptr, nullptr, nullptr, nullptr, nullptr, true);
        curve.AddPoint(0, std::fmod(d.y[size_t(i++ % kMaxPoints)], 20.0));
        {
            CImageDC dc(image());
            CRect r(0, 0, kWidth, kHeight);
            chart.Draw(&dc, &r);
        }
        const auto t0 = Clock::now();
        for (int k = 1; k < 100; ++k) {
            CImageDC dc(image());
            benchmark::DoNotOptimize(chart.AddPtToCrv(&dc, 0, 0, double(k), std::fmod(d.y[size_t(i++ % kMaxPoints)], 20.0)));
        }
        const double t = std::chrono::duration<double>(Clock::now() - t0).count();
        seconds += t;
        state.SetIterationTime(t);
    }
    graphAntiAliasing(oldAA);
    const double points = 99.0 * double(state.iterations());
    state.SetItemsProcessed(int64_t(points));
    state.counters["us_per_point"] = seconds * 1e6 / points;
}
BENCHMARK(BM_AddPtToCrv)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // A private system profile: the engine's settings are read from it.
    const std::string ini = "/tmp/tellan_bench_graph_" + std::to_string(getpid()) + ".ini";
    setenv("TELLAN_SYSTEM_INI", ini.c_str(), 1);
    if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    image().fill(Qt::white);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(ini.c_str());
    return 0;
}
