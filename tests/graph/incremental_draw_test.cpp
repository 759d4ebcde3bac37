// Incremental drawing (AddPtToCrv) against a full drawing of the same points.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "chart_scene.h"

using namespace gtest_graph;

TEST(IncrementalDraw, PointAskingForARedrawIsDrawnLaterOnesAreNot)
{
    Scene s(CRV_VBARS, true);
    const double x0[] = {2, 4}, y0[] = {0, 10}; // autoscaled from 0
    s.curve.SetData(2, x0, y0, nullptr, nullptr, nullptr, true);
    s.draw();
    CImageDC dc(s.img);
    EXPECT_FALSE(s.chart.AddPtToCrv(&dc, 0, 0, 5.0, 3.0));
    EXPECT_EQ(s.at(s.X(5), s.Y(1)), kRed);
    const double x[] = {6, 8}, y[] = {1000, 3};
    EXPECT_TRUE(s.chart.AddPtToCrv(&dc, 0, 0, 2, x, y));
    EXPECT_EQ(s.at(s.X(6), s.Y(10)), kRed);       // clipped at the top, still drawn
    EXPECT_EQ(s.at(s.X(8), s.Y(1)), kWhite);       // after the redraw request: not drawn
    EXPECT_EQ(s.curve.GetCount(), 5);               // but appended
}

TEST(IncrementalDraw, CurveOfGapsOnlyStartsAtItsFirstFinitePoint)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The full drawing starts at the first finite point (a zero of a zero-gap curve is one);
    // a curve drawn while it had only a gap starts there too when the points come one by one.
    struct Case { DWORD style; double y1; double probeX, probeY; bool line; };
    for (const Case& k : {Case{CRV_SOLID, nan, 2.5, 3.5, false}, Case{CRV_SOLID | CRV_ZERO_GAP, 0, 3, 2.5, true}}) {
        const double x[] = {nan, 1, 5, 8}, y[] = {2, k.y1, 5, 8};
        for (bool aa : {false, true}) {
            const bool oldAA = graphAntiAliasing(aa);
            Scene full(k.style), incr(k.style);
            full.curve.SetData(4, x, y, nullptr, nullptr, nullptr, true);
            full.draw();
            incr.curve.AddPoint(x[0], y[0]);
            incr.draw();
            {
                CImageDC dc(incr.img);
                for (int i = 1; i < 4; ++i) EXPECT_FALSE(incr.chart.AddPtToCrv(&dc, 0, 0, x[i], y[i]));
            }
            bool red = false;
            for (int d = -2; d <= 2; ++d) red |= incr.at(incr.X(k.probeX), incr.Y(k.probeY) + d) == kRed;
            EXPECT_EQ(red, k.line) << k.style << " " << aa;
            EXPECT_TRUE(full.img == incr.img) << k.style << " " << aa;
            graphAntiAliasing(oldAA);
        }
    }
}

TEST(IncrementalDraw, BarsBoxesAndGapsMatchAFullDrawing)
{
    const double x[] = {1, 2.5, 4, 5.5, 7, 8.5}, y[] = {3, 0, 6, 12, 2, 7};
    const double e1[] = {1, 2, 3, 4, 1, 2}, e2[] = {5, 6, 8, 9, 4, 9}, e3[] = {2, 1, 4, 5, 3, 5};
    for (DWORD style : {DWORD(CRV_VBARS), DWORD(CRV_HBARS), DWORD(CRV_BOX), DWORD(CRV_SOLID | CRV_ZERO_GAP)}) {
        Scene full(style), incr(style);
        full.curve.SetData(6, x, y, e1, e2, e3, true);
        full.draw();
        incr.curve.SetData(2, x, y, e1, e2, e3, true);
        incr.draw();
        {
            CImageDC dc(incr.img);
            for (int i = 2; i < 6; ++i)
                EXPECT_FALSE(incr.chart.AddPtToCrv(&dc, 0, 0, x[i], y[i], e1[i], e2[i], e3[i])) << style;
        }
        EXPECT_TRUE(full.img == incr.img) << style;
        int red = 0;
        for (int yy = 0; yy < full.img.height(); ++yy)
            for (int xx = 0; xx < full.img.width(); ++xx) red += full.at(xx, yy) == kRed;
        EXPECT_GT(red, 40) << style; // the comparison is of drawn curves
    }
}

namespace {

std::vector<double> walk(int n, unsigned seed, double lo, double hi, double spread)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> step(0, (hi - lo) / 40);
    std::vector<double> y(static_cast<size_t>(n));
    double v = (lo + hi) / 2;
    for (auto& e : y) {
        v += step(rng);
        if (v < lo - spread || v > hi + spread) v = (lo + hi) / 2;
        e = v;
    }
    return y;
}

// Data drawn three ways on one fixed-range chart: in full with the column reduction, in full
// point by point, and as a first part drawn in full followed by AddPtToCrv point by point.
struct PixelCase
{
    const char* what;
    std::vector<double> x, y;
    bool logY = false;
    int firstPart = 1;
};

QImage drawThreeWays(const PixelCase& k, int way, int w, int h, int penWidth = 1)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    G_Chart chart(G_Chart::SL_NONE, 0, kBlack, kWhite);
    G_Graph graph;
    G_Curve curve(L"c", CRV_SOLID, kRed, penWidth);
    graph.AsseX()->Autoscale(false, false);
    graph.AsseX()->Range(0, 10, 0);
    graph.AsseY()->Autoscale(false, false);
    graph.AsseY()->Range(k.logY ? 1 : 0, k.logY ? 1000 : 10, 0);
    if (k.logY) graph.AsseY()->Format(nullptr, G_Asse::FA_NUMBER, 5, 0, G_Asse::TS_EXTERNAL, false, true);
    graph.Attach(&curve, false);
    chart.Attach(&graph, false);
    const long n = long(k.x.size());
    const bool oldReduce = graphColumnReduction(way == 0);
    const long first = way == 2 ? k.firstPart : n;
    curve.SetData(first, k.x.data(), k.y.data(), nullptr, nullptr, nullptr, true);
    {
        CImageDC dc(img);
        CRect r(0, 0, w, h);
        chart.Draw(&dc, &r);
    }
    for (long i = first; i < n; ++i) {
        CImageDC dc(img);
        EXPECT_FALSE(chart.AddPtToCrv(&dc, 0, 0, k.x[size_t(i)], k.y[size_t(i)])) << k.what << " point " << i;
    }
    graphColumnReduction(oldReduce);
    return img;
}

} // namespace

// Whole images compared: the column reduction and incremental drawing give exactly the pixels
// of drawing point by point, also where a run ends the curve, where the next point leaves the
// range, at infinities and gaps, and on a logarithmic axis.
TEST(PixelIdentity, ReducedIncrementalAndPointByPointDrawingsAreEqual)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    std::vector<PixelCase> cases = {
        // One pixel column whose last point falls back on the later extreme's row.
        {"curve ends on a run", {5, 5.0001, 5.0002, 5.0003}, {5, 1, 3, 1}},
        {"next point leaves the range", {5, 5.0001, 5.0002, 5.0003, 6}, {5, 1, 3, 1, 12}},
        {"next point is a gap", {5, 5.0001, 5.0002, 5.0003, 6, 7}, {5, 1, 3, 1, nan, 4}},
        {"run at +inf and -inf", {2, 2.0001, 2.0002, 3, 3.0001, 3.0002, 4}, {5, 9, 2, inf, 5, -inf, 5}},
    };
    const int n = 6000;
    PixelCase leaving{"random walk leaving the range", {}, walk(n, 3, 0, 10, 3)};
    PixelCase logarithmic{"logarithmic y axis", {}, walk(n, 5, 0.5, 1200, 100), true};
    PixelCase gaps{"infinities and gaps", {}, walk(n, 9, 0, 10, 1)};
    for (PixelCase* c : {&leaving, &logarithmic, &gaps}) {
        for (int i = 0; i < n; ++i) c->x.push_back(10.0 * i / n);
        c->firstPart = n / 3;
    }
    for (int i = 100; i < n; i += 97) gaps.y[size_t(i)] = i % 3 == 0 ? nan : (i % 3 == 1 ? inf : -inf);
    cases.insert(cases.end(), {leaving, logarithmic, gaps});
    for (bool aa : {false, true}) {
        const bool oldAA = graphAntiAliasing(aa);
        for (const PixelCase& k : cases) {
            const QImage reduced = drawThreeWays(k, 0, 420, 260);
            const QImage byPoint = drawThreeWays(k, 1, 420, 260);
            const QImage incremental = drawThreeWays(k, 2, 420, 260);
            EXPECT_TRUE(reduced == byPoint) << k.what << (aa ? " (anti-aliased)" : "");
            EXPECT_TRUE(incremental == byPoint) << k.what << (aa ? " (anti-aliased)" : "");
        }
        graphAntiAliasing(oldAA);
    }
    // Wide pens: the reduction holds for them too (on a raster device).
    for (int width : {2, 3}) {
        const bool oldAA = graphAntiAliasing(false);
        for (const PixelCase& k : cases) {
            const QImage byPoint = drawThreeWays(k, 1, 420, 260, width);
            EXPECT_TRUE(drawThreeWays(k, 0, 420, 260, width) == byPoint) << k.what << " width " << width;
            EXPECT_TRUE(drawThreeWays(k, 2, 420, 260, width) == byPoint) << k.what << " width " << width;
        }
        graphAntiAliasing(oldAA);
    }
}

// The reduced path where drawing it is not plain: more points than the device takes at once,
// segments that leave a device smaller than the chart, and a clip of several rectangles.
TEST(PixelIdentity, ReducedPathOnLargeSmallAndClippedDevices)
{
    const int n = 60000;
    std::vector<double> x, y = walk(n, 21, 0, 10, 0); // within the range: no moves break the batches
    for (int i = 0; i < n; ++i) x.push_back(10.0 * i / n);
    struct Target
    {
        const char* what;
        int w, h;
        CRect chart;
        bool clip;
    };
    const Target targets[] = {
        {"wide chart", 1800, 300, CRect(0, 0, 1800, 300), false},
        {"device smaller than the chart", 300, 200, CRect(-100, -50, 500, 300), false},
        {"clip of several rectangles", 420, 260, CRect(0, 0, 420, 260), true},
    };
    auto draw = [&](const Target& t, bool reduce, int width) {
        QImage img(t.w, t.h, QImage::Format_RGB32);
        img.fill(Qt::white);
        G_Chart chart(G_Chart::SL_NONE, 0, kBlack, kWhite);
        G_Graph graph;
        G_Curve curve(L"c", CRV_SOLID, kRed, width);
        graph.AsseX()->Autoscale(false, false);
        graph.AsseX()->Range(0, 10, 0);
        graph.AsseY()->Autoscale(false, false);
        graph.AsseY()->Range(0, 10, 0);
        curve.SetData(n, x.data(), y.data(), nullptr, nullptr, nullptr, false);
        graph.Attach(&curve, false);
        chart.Attach(&graph, false);
        const bool oldReduce = graphColumnReduction(reduce);
        {
            CImageDC dc(img);
            if (t.clip) {
                dc.ExcludeClipRect(100, 40, 250, 120);
                dc.ExcludeClipRect(300, 0, 310, 260);
            }
            CRect r = t.chart;
            chart.Draw(&dc, &r);
        }
        graphColumnReduction(oldReduce);
        return img;
    };
    const bool oldAA = graphAntiAliasing(false);
    for (int width : {1, 2}) {
        for (const Target& t : targets) {
            const QImage byPoint = draw(t, false, width);
            EXPECT_TRUE(draw(t, true, width) == byPoint) << t.what << " width " << width;
            int red = 0;
            for (int yy = 0; yy < byPoint.height(); ++yy)
                for (int xx = 0; xx < byPoint.width(); ++xx) red += px(byPoint, xx, yy) == kRed;
            EXPECT_GT(red, byPoint.width()) << t.what; // a curve was drawn
        }
    }
    graphAntiAliasing(oldAA);
}

// A graph destroyed or assigned over after a curve it only refers to is gone: nothing of the
// curve is read or written (AddressSanitizer reports any such access in the sanitizer build).
TEST(CurveLifetime, GraphOutlivesTheCurvesItRefersTo)
{
    QImage img(300, 200, QImage::Format_RGB32);
    img.fill(Qt::white);
    for (bool assign : {false, true}) {
        auto chart = std::make_unique<G_Chart>(G_Chart::SL_NONE, 0, kBlack, kWhite);
        auto graph = std::make_unique<G_Graph>();
        auto curve = std::make_unique<G_Curve>(L"c", CRV_SOLID, kRed, 1);
        curve->AddPoint(1, 1);
        curve->AddPoint(5, 5);
        graph->Attach(curve.get(), false);
        chart->Attach(graph.get(), false);
        {
            CImageDC dc(img);
            CRect r(0, 0, 300, 200);
            chart->Draw(&dc, &r);
            EXPECT_FALSE(chart->AddPtToCrv(&dc, 0, 0, 2.0, 2.0)); // drawn: the curve keeps state
        }
        curve.reset();
        if (assign) *graph = G_Graph();
        chart.reset();
        graph.reset();
    }
}

// Incremental drawing maps with the axes of the last full drawing, which the curve keeps: a
// range the application sets before the next redraw does not move points off the drawn scale.
TEST(CurveLifetime, IncrementalDrawingKeepsTheDrawnScale)
{
    Scene drawn(CRV_SOLID), changed(CRV_SOLID);
    for (Scene* s : {&drawn, &changed}) {
        s->curve.AddPoint(1, 1);
        s->draw();
    }
    changed.graph.AsseX()->Range(0, 3, 0);
    changed.graph.AsseY()->Range(4, 100, 0);
    for (Scene* s : {&drawn, &changed}) {
        CImageDC dc(s->img);
        EXPECT_FALSE(s->chart.AddPtToCrv(&dc, 0, 0, 5.0, 5.0));
    }
    EXPECT_TRUE(drawn.img == changed.img);
}
