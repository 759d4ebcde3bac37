// Chart drawing on a 1920 x 1080 image: G_Chart::Draw of one random-walk curve of 10^3 to 10^6
// points, aliased and anti-aliased, each beside a plain QPainter::drawPolyline of the same
// projected points on the same image (counter "vs_polyline": chart time / polyline time); and
// AddPtToCrv per point over sweeps of 100 points, as the control panel's live chart uses it.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "graph/graph.h"
#include "platform/gdi/targets.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080, kMaxPoints = 1000000;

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
// Like the plain polyline it draws over the image as it is (no background fill; filling the
// 1920 x 1080 background is measured on its own by BM_ChartDrawFilled).
struct Chart
{
    G_Chart chart{G_Chart::SL_NONE, 1, RGB(0, 0, 0), GCOLOR_NONE};
    G_Graph graph;
    G_Curve curve{L"walk", CRV_SOLID, RGB(200, 0, 0), 1};
    explicit Chart(int n)
    {
        const Data& d = data();
        double lo = d.y[0], hi = d.y[0];
        for (int i = 0; i < n; ++i) {
            lo = std::min(lo, d.y[size_t(i)]);
            hi = std::max(hi, d.y[size_t(i)]);
        }
        graph.AsseX()->Autoscale(false, false);
        graph.AsseX()->Range(0, n, 0);
        graph.AsseY()->Autoscale(false, false);
        graph.AsseY()->Range(lo, hi, 0);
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

// The curve's points in device pixels, as the chart's axes map them.
QPolygonF projected(Chart& c, int n)
{
    c.draw();
    QPolygonF poly;
    poly.reserve(n);
    const Data& d = data();
    for (int i = 0; i < n; ++i)
        poly.append(QPointF(c.graph.AsseX()->Pixel(d.x[size_t(i)]), c.graph.AsseY()->Pixel(d.y[size_t(i)])));
    return poly;
}

double polylineSeconds(const QPolygonF& poly, bool aa)
{
    using clock = std::chrono::steady_clock;
    int reps = 0;
    const auto start = clock::now();
    auto now = start;
    do {
        QPainter p(&image());
        p.setRenderHint(QPainter::Antialiasing, aa);
        p.setPen(QPen(QColor(200, 0, 0), 0));
        p.drawPolyline(poly);
        p.end();
        ++reps;
        now = clock::now();
    } while (now - start < std::chrono::milliseconds(300) || reps < 3);
    return std::chrono::duration<double>(now - start).count() / reps;
}

void chartVsPolyline(benchmark::State& state, bool aa)
{
    const int n = int(state.range(0));
    Chart c(n);
    const bool oldAA = graphAntiAliasing(aa);
    const double poly = polylineSeconds(projected(c, n), aa);
    using clock = std::chrono::steady_clock;
    double total = 0;
    for (auto _ : state) {
        const auto t0 = clock::now();
        c.draw();
        total += std::chrono::duration<double>(clock::now() - t0).count();
    }
    graphAntiAliasing(oldAA);
    const double perDraw = total / double(state.iterations());
    state.counters["vs_polyline"] = perDraw / poly;
    state.counters["polyline_ms"] = poly * 1e3;
    state.counters["points_per_second"] = benchmark::Counter(double(n) * double(state.iterations()),
                                                             benchmark::Counter::kIsRate);
}

void BM_ChartDraw(benchmark::State& state)
{
    chartVsPolyline(state, false);
}
void BM_ChartDrawAA(benchmark::State& state)
{
    chartVsPolyline(state, true);
}
BENCHMARK(BM_ChartDraw)->RangeMultiplier(10)->Range(1000, kMaxPoints)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChartDrawAA)->RangeMultiplier(10)->Range(1000, kMaxPoints)->Unit(benchmark::kMillisecond);

void BM_ChartDrawFilled(benchmark::State& state)
{
    Chart c(int(state.range(0)));
    c.chart.SetColor(RGB(0, 0, 0), RGB(255, 255, 255));
    for (auto _ : state) c.draw();
}
BENCHMARK(BM_ChartDrawFilled)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_PlainPolyline(benchmark::State& state, bool aa)
{
    const int n = int(state.range(0));
    Chart c(n);
    const QPolygonF poly = projected(c, n);
    for (auto _ : state) {
        QPainter p(&image());
        p.setRenderHint(QPainter::Antialiasing, aa);
        p.setPen(QPen(QColor(200, 0, 0), 0));
        p.drawPolyline(poly);
    }
    state.counters["points_per_second"] = benchmark::Counter(double(n) * double(state.iterations()),
                                                             benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(BM_PlainPolyline, aliased, false)->RangeMultiplier(10)->Range(1000, kMaxPoints)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlainPolyline, antialiased, true)->RangeMultiplier(10)->Range(1000, kMaxPoints)->Unit(benchmark::kMillisecond);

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
    using clock = std::chrono::steady_clock;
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
        const auto t0 = clock::now();
        for (int k = 1; k < 100; ++k) {
            CImageDC dc(image());
            benchmark::DoNotOptimize(chart.AddPtToCrv(&dc, 0, 0, double(k), std::fmod(d.y[size_t(i++ % kMaxPoints)], 20.0)));
        }
        const double t = std::chrono::duration<double>(clock::now() - t0).count();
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
