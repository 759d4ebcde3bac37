// What charts draw, probed on images: frame and background, bars, gaps, markers, bands,
// legends, the aspect ratio, and incremental drawing against full drawing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include <QBuffer>
#include <QPdfWriter>

#include "graph_support.h"
#include "platform/ui/wnd.h"
#include "platform/gdi/targets.h"
#include "platform/multires.h"

using namespace gtest_graph;

namespace {

constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

struct Canvas
{
    QImage img;
    Canvas(int w, int h) : img(w, h, QImage::Format_RGB32) { img.fill(Qt::white); }
    CRect draw(G_Chart& chart, CRect r)
    {
        CImageDC dc(img);
        chart.Draw(&dc, &r);
        return r;
    }
    // Whether any pixel within d of (x, y) has colour c.
    bool near(int x, int y, COLORREF c, int d = 1) const
    {
        for (int yy = y - d; yy <= y + d; ++yy)
            for (int xx = x - d; xx <= x + d; ++xx)
                if (img.rect().contains(xx, yy) && px(img, xx, yy) == c) return true;
        return false;
    }
};

// A chart with one graph on fixed ranges 0..10 (x) and ymin..ymax (y), black on white.
struct Fixture
{
    G_Chart chart{G_Chart::SL_NONE, 0, kBlack, kWhite};
    G_Graph graph;
    G_Curve curve;
    Fixture(DWORD style, double ymin = 0, double ymax = 10) : curve(L"curve", style, kRed, 1)
    {
        graph.AsseX()->Autoscale(false, false);
        graph.AsseX()->Range(0, 10, 0);
        graph.AsseY()->Autoscale(false, false);
        graph.AsseY()->Range(ymin, ymax, 0);
        graph.Attach(&curve, false);
        chart.Attach(&graph, false);
    }
    int X(double v) { return graph.AsseX()->Pixel(v); }
    int Y(double v) { return graph.AsseY()->Pixel(v); }
};

} // namespace

TEST(ChartDraw, FrameOutlineAndContentArea)
{
    Canvas c(210, 110);
    G_Chart chart(G_Chart::SL_NONE, 1, kBlack, GCOLOR_NONE);
    const CRect left = c.draw(chart, CRect(0, 0, 200, 100));
    EXPECT_EQ(left, CRect(3, 3, 195, 95));
    for (CPoint p : {CPoint(0, 0), CPoint(199, 0), CPoint(199, 99), CPoint(0, 99), CPoint(100, 0), CPoint(199, 50),
                     CPoint(100, 99), CPoint(0, 50)})
        EXPECT_EQ(px(c.img, p.x, p.y), kBlack) << p.x << "," << p.y;
    EXPECT_EQ(px(c.img, 200, 50), kWhite);
    EXPECT_EQ(px(c.img, 100, 50), kWhite); // GCOLOR_NONE: no background
}

TEST(ChartDraw, BackgroundFillsOnePixelMore)
{
    Canvas c(80, 80);
    G_Chart chart(G_Chart::SL_NONE, 0, kBlack, RGB(0, 255, 0));
    const CRect left = c.draw(chart, CRect(10, 10, 50, 50));
    EXPECT_EQ(left, CRect(10, 10, 50, 50));
    EXPECT_EQ(px(c.img, 10, 10), RGB(0, 255, 0));
    EXPECT_EQ(px(c.img, 50, 50), RGB(0, 255, 0));
    EXPECT_EQ(px(c.img, 51, 51), kWhite);
    EXPECT_EQ(px(c.img, 9, 9), kWhite);
}

TEST(CurveDraw, BarsAreClippedAtTheTop)
{
    Canvas c(300, 200);
    Fixture f(CRV_VBARS);
    const double x[] = {2, 5}, y[] = {5, 20};
    f.curve.SetData(2, x, y, nullptr, nullptr, nullptr, true);
    c.draw(f.chart, CRect(0, 0, 300, 200));
    EXPECT_EQ(px(c.img, f.X(5), f.Y(10) + 2), kRed);  // the clipped bar reaches the top
    EXPECT_EQ(px(c.img, f.X(5), f.Y(10) - 3), kWhite); // and goes no further
    EXPECT_EQ(px(c.img, f.X(2), f.Y(5) + 2), kRed);
    EXPECT_EQ(px(c.img, f.X(2), f.Y(5) - 3), kWhite);
    EXPECT_EQ(px(c.img, f.X(2), (f.Y(0) + f.Y(5)) / 2), kRed); // filled down to the axis
}

TEST(CurveDraw, ZeroGapSkipsZeroPoints)
{
    const double x[] = {2, 5, 8}, y[] = {4, 0, 6};
    for (DWORD style : {DWORD(CRV_SOLID), DWORD(CRV_SOLID | CRV_ZERO_GAP)}) {
        Canvas c(300, 200);
        Fixture f(style, -10, 10);
        f.curve.SetData(3, x, y, nullptr, nullptr, nullptr, true);
        c.draw(f.chart, CRect(0, 0, 300, 200));
        const bool gap = style & CRV_ZERO_GAP;
        EXPECT_EQ(c.near(f.X(5), f.Y(5), kRed), gap);   // straight from the first to the third point
        EXPECT_EQ(c.near(f.X(5), f.Y(0), kRed, 2), !gap);
    }
}

TEST(CurveDraw, MarkersOnlyAndLines)
{
    const double x[] = {2, 8}, y[] = {2, 8};
    for (DWORD style : {DWORD(CRV_NO_LINE | CRV_MARKERS), DWORD(CRV_SOLID)}) {
        Canvas c(300, 200);
        Fixture f(style);
        f.curve.SetData(2, x, y, nullptr, nullptr, nullptr, true);
        c.draw(f.chart, CRect(0, 0, 300, 200));
        const bool markers = style & CRV_MARKERS;
        EXPECT_EQ(c.near(f.X(2), f.Y(2), kRed, 0), true);
        EXPECT_EQ(px(c.img, f.X(2) - 2, f.Y(2) - 2), markers ? kRed : kWhite); // the square marker, s = 2
        EXPECT_EQ(c.near(f.X(5), f.Y(5), kRed), !markers);
    }
}

TEST(ObjectDraw, TranslucentBandTintsOnlyBackground)
{
    Canvas c(300, 200);
    Fixture f(CRV_SOLID);
    const double x[] = {0, 10}, y[] = {5, 5};
    f.curve.SetData(2, x, y, nullptr, nullptr, nullptr, true);
    G_Obj band(G_Obj::GO_VAREA);
    band.Style(kBlue, GCOLOR_NONE, 0);
    band.SetPos(2, 4);
    f.curve.Attach(&band, false);
    c.draw(f.chart, CRect(0, 0, 300, 200));
    const COLORREF tint = CDCMeta::BlendColor(kWhite, kBlue, 128);
    EXPECT_EQ(tint, RGB(127, 127, 254));
    EXPECT_EQ(px(c.img, f.X(3), f.Y(8)), tint);
    EXPECT_EQ(px(c.img, f.X(3), f.Y(5)), kRed); // the curve inside the band keeps its colour
    EXPECT_EQ(px(c.img, f.X(6), f.Y(8)), kWhite);

    band.Hide(true);
    Canvas hidden(300, 200);
    hidden.draw(f.chart, CRect(0, 0, 300, 200));
    EXPECT_EQ(px(hidden.img, f.X(3), f.Y(8)), kWhite);
}

TEST(ChartDraw, LegendPlacements)
{
    const double x[] = {0, 10}, y[] = {0, 10};
    struct Case { G_Chart::StileLegenda style; bool framed; };
    for (const Case& k : {Case{G_Chart::SL_NONE, false}, Case{G_Chart::SL_TOP_RIGHT, true},
                          Case{G_Chart::SL_RIGHT, true}, Case{G_Chart::SL_INSIDE, false}}) {
        Canvas c(400, 300);
        Fixture f(CRV_SOLID);
        f.chart.Legenda(k.style, nullptr, 0, 0);
        f.chart.Titolo(L"Title", nullptr, 0, 0);
        f.curve.SetData(2, x, y, nullptr, nullptr, nullptr, true);
        const CRect left = c.draw(f.chart, CRect(0, 0, 400, 300));
        if (k.framed) EXPECT_LT(left.right, 380) << k.style;
        else EXPECT_EQ(left.right, 400) << k.style;
        // The box's right edge: at the top with the title, or centred vertically.
        EXPECT_EQ(px(c.img, 399, 1) == kBlack, k.style == G_Chart::SL_TOP_RIGHT) << k.style;
        EXPECT_EQ(px(c.img, 399, 150) == kBlack, k.style == G_Chart::SL_RIGHT) << k.style;
        if (k.style == G_Chart::SL_INSIDE) {
            // The entry's symbol: a red line at the top right inside the plot, above the curve's end.
            bool found = false;
            for (int yy = f.Y(10); yy < f.Y(10) + 20 && !found; ++yy)
                for (int xx = f.X(10) - 80; xx < f.X(10) - 1 && !found; ++xx)
                    found = px(c.img, xx, yy) == kRed && px(c.img, xx + 5, yy) == kRed && px(c.img, xx, yy + 3) != kRed;
            EXPECT_TRUE(found);
        }
    }
}

TEST(GraphDraw, AspectRatioKeepsTheXStep)
{
    Canvas c(400, 400);
    G_Chart chart(G_Chart::SL_NONE, 0, kBlack, kWhite);
    G_Graph g(1.0, true);
    g.AsseX()->Autoscale(false, false);
    g.AsseX()->Range(0, 10, 2);
    g.AsseX()->LarghTacca(40);
    g.AsseY()->Autoscale(false, false);
    g.AsseY()->Range(0, 4, 1);
    G_Curve curve;
    const double x[] = {0, 10}, y[] = {0, 4};
    curve.SetData(2, x, y, nullptr, nullptr, nullptr, true);
    g.Attach(&curve, false);
    chart.Attach(&g, false);
    c.draw(chart, CRect(0, 0, 400, 400));
    EXPECT_EQ(g.AsseY()->LarghTacca(), 40);
    EXPECT_EQ(g.AsseY()->NumTacche(), 4);
    EXPECT_EQ(g.AsseY()->Pixel(0) - g.AsseY()->Pixel(4), 40 * 4);
    EXPECT_EQ(g.AsseX()->Pixel(2) - g.AsseX()->Pixel(0), 40);
}

namespace {

std::vector<double> randomWalk(int n, unsigned seed, double lo, double hi)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> step(0, (hi - lo) / 40);
    std::vector<double> y(static_cast<size_t>(n));
    double v = (lo + hi) / 2;
    for (auto& e : y) {
        v += step(rng);
        if (v < lo || v > hi) v = (lo + hi) / 2;
        e = v;
    }
    return y;
}

} // namespace

// Points appended one by one with AddPtToCrv give the pixels of one full drawing of all of
// them; the full drawing of a dense curve merges runs of points in one pixel column.
TEST(IncrementalDraw, SamePixelsAsFullDrawing)
{
    const int n = 3000;
    std::vector<double> x(n), y = randomWalk(n, 7, -1, 11);
    for (int i = 0; i < n; ++i) x[size_t(i)] = 10.0 * i / n;
    y[100] = std::numeric_limits<double>::quiet_NaN();
    for (bool aa : {false, true}) {
        const bool oldAA = graphAntiAliasing(aa);
        Canvas full(360, 240), incr(360, 240);
        Fixture a(CRV_SOLID);
        a.curve.SetData(n, x.data(), y.data(), nullptr, nullptr, nullptr, true);
        full.draw(a.chart, CRect(0, 0, 360, 240));

        Fixture b(CRV_SOLID);
        const int first = 50;
        b.curve.SetData(first, x.data(), y.data(), nullptr, nullptr, nullptr, true);
        incr.draw(b.chart, CRect(0, 0, 360, 240));
        bool redraw = false;
        for (int i = first; i < n; ++i) {
            CImageDC dc(incr.img);
            redraw |= b.chart.AddPtToCrv(&dc, 0, 0, x[size_t(i)], y[size_t(i)]);
        }
        EXPECT_FALSE(redraw);
        EXPECT_EQ(b.curve.GetCount(), n);
        int diff = 0;
        for (int yy = 0; yy < full.img.height(); ++yy)
            for (int xx = 0; xx < full.img.width(); ++xx) diff += full.img.pixel(xx, yy) != incr.img.pixel(xx, yy);
        EXPECT_EQ(diff, 0) << "anti-aliasing " << aa;
        graphAntiAliasing(oldAA);
    }
}

TEST(FullDraw, ColumnRunsGiveThePointByPointPixels)
{
    const int n = 20000;
    std::vector<double> x(n), y = randomWalk(n, 11, -2, 12); // some points leave the range
    for (int i = 0; i < n; ++i) x[size_t(i)] = 10.0 * i / n;
    for (int i = 500; i < 520; ++i) y[size_t(i)] = std::numeric_limits<double>::quiet_NaN();
    struct Rec { double x, pad, y; };
    std::vector<Rec> recs(static_cast<size_t>(n));
    for (size_t i = 0; i < recs.size(); ++i) recs[i] = {x[i], 0, y[i]};
    for (bool aa : {false, true}) {
        for (bool strided : {false, true}) {
            const bool oldAA = graphAntiAliasing(aa);
            QImage out[2];
            for (int reduce = 0; reduce < 2; ++reduce) {
                const bool oldReduce = graphColumnReduction(reduce == 1);
                Canvas c(420, 260);
                Fixture f(CRV_SOLID);
                if (strided)
                    f.curve.SetDataFromStruct(n, sizeof(Rec), &recs[0].x, &recs[0].y, nullptr, nullptr, nullptr, false);
                else
                    f.curve.SetData(n, x.data(), y.data(), nullptr, nullptr, nullptr, false);
                c.draw(f.chart, CRect(0, 0, 420, 260));
                out[reduce] = c.img;
                graphColumnReduction(oldReduce);
            }
            EXPECT_TRUE(out[0] == out[1]) << "anti-aliasing " << aa << " strided " << strided;
            graphAntiAliasing(oldAA);
        }
    }
}

TEST(IncrementalDraw, RedrawRequestsAndIndexErrors)
{
    Canvas c(300, 200);
    G_Chart chart(G_Chart::SL_NONE, 0, kBlack, kWhite);
    G_Graph g;
    G_Curve curve(L"live");
    g.Attach(&curve, false);
    chart.Attach(&g, false);
    {
        CImageDC dc(c.img);
        EXPECT_TRUE(chart.AddPtToCrv(&dc, 0, 0, 1.0, 1.0)); // never drawn: redraw, nothing drawn
    }
    QImage blank(300, 200, QImage::Format_RGB32);
    blank.fill(Qt::white);
    EXPECT_TRUE(c.img == blank);
    curve.AddPoint(10, 10);
    c.draw(chart, CRect(0, 0, 300, 200)); // autoscaled 0..10 on x (1 rounds down to 0)
    CImageDC dc(c.img);
    EXPECT_FALSE(chart.AddPtToCrv(&dc, 0, 0, 5.0, 5.0));
    EXPECT_TRUE(chart.AddPtToCrv(&dc, 0, 0, 50.0, 5.0)); // beyond the autoscaled maximum
    EXPECT_FALSE(chart.AddPtToCrv(&dc, 0, 0, std::numeric_limits<double>::quiet_NaN(), 5.0));
    EXPECT_THROW(chart.AddPtToCrv(&dc, 1, 0, 1.0, 1.0), CInvalidArgException);
    EXPECT_THROW(chart.AddPtToCrv(&dc, 0, 1, 1.0, 1.0), CInvalidArgException);
}

namespace {
// Pixels of colour c inside the rectangle.
int countIn(const QImage& img, CRect r, COLORREF c)
{
    int n = 0;
    for (int y = std::max(0, r.top); y < std::min(img.height(), r.bottom); ++y)
        for (int x = std::max(0, r.left); x < std::min(img.width(), r.right); ++x) n += px(img, x, y) == c;
    return n;
}
} // namespace

TEST(CurveDraw, ValueLabelsSkipRepeatsOfTheAxisLabel)
{
    Canvas c(400, 300);
    Fixture f(CRV_VALUES);
    f.graph.AsseY()->Format(nullptr, G_Asse::FA_NUMBER, 1, 0, G_Asse::TS_EXTERNAL, false, false);
    const double x[] = {2, 5, 8}, y[] = {3, 3.2, 4};
    f.curve.SetData(3, x, y, nullptr, nullptr, nullptr, true);
    c.draw(f.chart, CRect(0, 0, 400, 300));
    // Lower half: the labels sit above their points; "3" twice is drawn once.
    auto label = [&](int i) { return countIn(c.img, CRect(f.X(x[i]), f.Y(y[i]) - 18, f.X(x[i]) + 12, f.Y(y[i]) - 4), kRed); };
    EXPECT_GT(label(0), 0);
    EXPECT_EQ(label(1), 0);
    EXPECT_GT(label(2), 0);
    EXPECT_EQ(px(c.img, f.X(5) - 2, f.Y(3.2) - 2), kRed); // markers too
}

TEST(ObjectDraw, AutomaticPlacementAndClippedSegments)
{
    Canvas c(300, 200);
    Fixture f(CRV_NO_LINE);
    const double x[] = {0}, y[] = {0};
    f.curve.SetData(1, x, y, nullptr, nullptr, nullptr, true);
    G_Obj low(G_Obj::GO_CIRCLE), high(G_Obj::GO_CIRCLE), out(G_Obj::GO_HSEGMENT), half(G_Obj::GO_HSEGMENT),
        picture(G_Obj::GO_BITMAP);
    QImage teal(12, 12, QImage::Format_RGB32);
    teal.fill(QColor(0, 128, 128));
    CBitmap bitmap;
    bitmap.CreateFromImage(teal);
    picture.SetBitmap(bitmap);
    bitmap.DeleteObject(); // the object keeps its own copy
    picture.SetPos(2, 8);
    for (G_Obj* o : {&low, &high, &out, &half, &picture}) {
        o->Style(kBlue, kBlue, 5);
        f.curve.Attach(o, false);
    }
    low.SetPos(5, 2);
    high.SetPos(5, 8);
    out.SetPos(11, 3, 15);  // both ends beyond the x range: not drawn
    half.SetPos(6, 6, 15);  // one end inside: drawn up to the clamped end
    c.draw(f.chart, CRect(0, 0, 300, 200));
    EXPECT_EQ(px(c.img, f.X(5), f.Y(2) - 11), kBlue); // lower half: 2 x S + 1 above its position
    EXPECT_NE(px(c.img, f.X(5), f.Y(2)), kBlue);
    EXPECT_EQ(px(c.img, f.X(5), f.Y(8) + 1), kBlue);  // upper half: one pixel lower
    EXPECT_EQ(countIn(c.img, CRect(f.X(0), f.Y(3) - 1, f.X(10) + 1, f.Y(3) + 2), kBlue), 0);
    EXPECT_EQ(px(c.img, f.X(8), f.Y(6)), kBlue);
    EXPECT_EQ(px(c.img, f.X(10), f.Y(6) - 3), kBlue); // the end mark at the clamped end
    // The bitmap at its own size, centred on its position moved one pixel down.
    EXPECT_EQ(px(c.img, f.X(2) - 6, f.Y(8) + 1 - 6), RGB(0, 128, 128));
    EXPECT_EQ(px(c.img, f.X(2) + 5, f.Y(8) + 1 + 5), RGB(0, 128, 128));
    EXPECT_NE(px(c.img, f.X(2) + 6, f.Y(8) + 1 + 6), RGB(0, 128, 128));
}

TEST(ChartDraw, CurveNumbersRunAcrossGraphs)
{
    Canvas c(400, 300);
    G_Chart chart(G_Chart::SL_NONE, 0, kBlack, kWhite);
    G_Graph g0, g1;
    G_Curve a, b, third;
    const double x[] = {0, 10}, ya[] = {2, 2}, yb[] = {4, 4}, yc[] = {8, 8};
    a.SetData(2, x, ya, nullptr, nullptr, nullptr, true);
    b.SetData(2, x, yb, nullptr, nullptr, nullptr, true);
    third.SetData(2, x, yc, nullptr, nullptr, nullptr, true);
    for (G_Graph* g : {&g0, &g1}) {
        g->AsseX()->Autoscale(false, false);
        g->AsseX()->Range(0, 10, 0);
        g->AsseY()->Autoscale(false, false);
        g->AsseY()->Range(0, 10, 0);
        chart.Attach(g, false);
    }
    g0.Attach(&a, false);
    g0.Attach(&b, false);
    g1.Attach(&third, false);
    c.draw(chart, CRect(0, 0, 400, 300));
    EXPECT_EQ(px(c.img, g0.AsseX()->Pixel(5), g0.AsseY()->Pixel(2)), CurveAutoColor(0));
    EXPECT_EQ(px(c.img, g0.AsseX()->Pixel(5), g0.AsseY()->Pixel(4)), CurveAutoColor(1));
    EXPECT_EQ(px(c.img, g1.AsseX()->Pixel(5), g1.AsseY()->Pixel(8)), CurveAutoColor(2));
}

TEST(ChartDraw, WindowFormKeepsTheCallersRectangle)
{
    CBackingWidget window;
    window.resize(200, 100);
    G_Chart chart(G_Chart::SL_NONE, 1, kBlack, kWhite);
    CRect r(0, 0, 200, 100);
    // A widget's address is no handle: only a registered window is drawn into.
    window.backingImage().fill(Qt::white);
    chart.Draw(reinterpret_cast<HWND>(static_cast<QWidget*>(&window)), &r);
    EXPECT_EQ(px(window.backingImage(), 0, 0), kWhite);
    CWnd host;
    ASSERT_TRUE(host.Attach(&window));
    chart.Draw(host.m_hWnd, &r);
    EXPECT_EQ(r, CRect(0, 0, 200, 100));
    EXPECT_EQ(px(window.backingImage(), 0, 0), kBlack);
    EXPECT_EQ(px(window.backingImage(), 199, 99), kBlack);
    EXPECT_EQ(px(window.backingImage(), 100, 50), kWhite);
    chart.Draw(host.m_hWnd); // the client area
    EXPECT_EQ(px(window.backingImage(), 199, 50), kBlack);
    const HWND gone = host.Detach();
    window.backingImage().fill(Qt::white);
    chart.Draw(gone, &r); // a window that is no longer ours
    EXPECT_EQ(px(window.backingImage(), 0, 0), kWhite);
}

// Values the device never sends (huge, infinite, NaN) are clamped or skipped before they become
// pixels; the sanitizer builds run this too.
TEST(CurveDraw, ExtremeValuesAreClampedOrSkipped)
{
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    {
        Canvas c(300, 200);
        Fixture f(CRV_SOLID);
        const double x[] = {2, 4, 6, 8, 9}, y[] = {5, 1e300, 5, -inf, nan};
        f.curve.SetData(5, x, y, nullptr, nullptr, nullptr, true);
        c.draw(f.chart, CRect(0, 0, 300, 200));
        EXPECT_TRUE(c.near(f.X(5), f.Y(7.5), kRed)); // from the clamped top back into the plot
        EXPECT_FALSE(c.near(f.X(3), f.Y(7.5), kRed, 3)); // the line broke at the clamped point
    }
    Canvas c(300, 200);
    G_Chart chart(G_Chart::SL_INSIDE, 1, kBlack, kWhite);
    G_Graph g(1e12, true);
    G_Curve bars(L"bars", CRV_VBARS), line(L"line", CRV_SOLID | CRV_MARKERS | CRV_VALUES);
    bars.SetLarghIstogr(1 << 30);
    const double x[] = {-1e300, 0, 1e300, nan}, y[] = {1e300, -1e300, inf, 1};
    bars.SetData(4, x, y, nullptr, nullptr, nullptr, true);
    line.SetData(4, y, x, nullptr, nullptr, nullptr, true);
    G_Obj area(G_Obj::GO_PROJECTION_AREA);
    area.SetPos(nan, 1e300, nan);
    line.Attach(&area, false);
    g.Attach(&bars, false);
    g.Attach(&line, false);
    chart.Attach(&g, false);
    c.draw(chart, CRect(0, 0, 300, 200));
    EXPECT_EQ(px(c.img, 0, 0), kBlack); // the frame: the drawing ran to the end
}

// Sizes, distances and pens of a settings file are any numbers the file holds: the engine cuts
// them to a sane range (a tick, gap or pen of two billion pixels overflowed every sum of the
// layout), and the values of a sane file stay as they are.  The sanitizer builds run this too.
TEST(ChartSettings, WildProfileNumbersAreCutToASaneRange)
{
    struct Restore
    {
        const GraphSettings saved = graphSettings();
        ~Restore() { graphSettings() = saved; }
    } restore;
    GraphSettings& s = graphSettings();
    int* const fields[] = {&s.m_fontSize,       &s.m_frameGap,   &s.m_legendGap,      &s.m_tickLabelGap,
                           &s.m_tickLength,     &s.m_axisPenSize, &s.m_curvePointSize, &s.m_objMinSize,
                           &s.m_objFontSize,    &s.m_tickMinGap, &s.m_barWidth,       &s.m_segmentMarkHalf};
    // What the engine's own setters keep sizes within.
    auto bounded = [](int v) { return v >= -(1 << 16) && v <= 1 << 16; };

    s.m_objMinSize = 30;
    s.m_barWidth = 20;
    s.m_fontSize = 11;
    EXPECT_EQ(G_Obj().GetSize(), 30);
    EXPECT_EQ(G_Curve().GetLarghIstogr(), 20);
    EXPECT_EQ(G_graphText().GetSize(), 11);
    for (const int wild : {std::numeric_limits<int>::max(), std::numeric_limits<int>::min()}) {
        SCOPED_TRACE(wild);
        s = restore.saved;
        s.m_objMinSize = wild;
        s.m_barWidth = wild;
        s.m_fontSize = wild;
        EXPECT_PRED1(bounded, G_graphText().GetSize());
        G_Obj o;
        EXPECT_PRED1(bounded, o.GetSize());
        o.Style(0, 0, 0);
        EXPECT_PRED1(bounded, o.GetSize());
        G_Curve c;
        EXPECT_PRED1(bounded, c.GetLarghIstogr());
        c.SetLarghIstogr(0);
        EXPECT_PRED1(bounded, c.GetLarghIstogr());
    }

    // Every number at either end of int, on the screen and on a page: every part of a chart is
    // laid out and drawn without a sum leaving int (which the sanitizer builds report).
    for (int* field : fields) {
        for (const int wild : {std::numeric_limits<int>::max(), std::numeric_limits<int>::min()}) {
            SCOPED_TRACE(testing::Message() << "field " << (field - &s.m_fontSize) << " = " << wild);
            s = restore.saved;
            *field = wild;
            G_Chart chart(G_Chart::SL_RIGHT, 1, kBlack, kWhite);
            chart.Titolo(L"Title", nullptr, 10, 0);
            G_Graph g;
            g.AsseX()->Grid(true);
            G_Curve line(L"line", CRV_SOLID | CRV_MARKERS | CRV_VALUES), bars(L"bars", CRV_VBARS),
                hbars(L"hbars", CRV_HBARS);
            for (G_Curve* c : {&line, &bars, &hbars}) {
                c->AddPoint(1, 1);
                c->AddPoint(2, 3);
                g.Attach(c, false);
            }
            std::vector<G_Obj> objects;
            for (int t = G_Obj::GO_SQUARE; t <= G_Obj::GO_PROJECTION_AREA; ++t) objects.emplace_back(G_Obj::ObjType(t), L"o");
            for (G_Obj& o : objects) {
                o.SetPos(1.5, 2, 1.8);
                o.Style(GCOLOR_AUTO, GCOLOR_AUTO, 0);
                line.Attach(&o, false);
            }
            chart.Attach(&g, false);
            Canvas c(300, 200);
            c.draw(chart, CRect(0, 0, 300, 200));
            CImageDC dc(c.img);
            chart.AddPtToCrv(&dc, 0, 0, 2.5, 2.0);
            QBuffer buffer;
            buffer.open(QIODevice::WriteOnly);
            QPdfWriter writer(&buffer);
            writer.setResolution(600);
            CPrinterDC page(writer);
            CRect r(0, 0, 3000, 2000);
            chart.Draw(&page, &r);
        }
    }
}

// On a logarithmic y axis a point at 10 lies on the grid line of the "10" tick, and values
// clamped at the ends (above the maximum, below the lowest decade) stay inside the plot.
TEST(AxisDraw, LogarithmicPointsSitOnTheirTicks)
{
    Canvas c(300, 260);
    Fixture f(CRV_VBARS, 0, 100); // a fixed 0..100 is rounded to 0..1000
    f.graph.AsseY()->Format(nullptr, G_Asse::FA_NUMBER, 5, 1, G_Asse::TS_EXTERNAL, false, true);
    f.graph.AsseY()->Grid(true);
    G_Curve line(L"line", CRV_SOLID, kBlue, 1);
    const double lx[] = {1, 9}, ly[] = {10, 10};
    line.SetData(2, lx, ly, nullptr, nullptr, nullptr, true);
    f.graph.Attach(&line, false);
    const double bx[] = {3, 5, 7}, by[] = {1e6, 0.001, 100};
    f.curve.SetData(3, bx, by, nullptr, nullptr, nullptr, true);
    c.draw(f.chart, CRect(0, 0, 300, 260));

    const int tick = f.graph.AsseY()->LarghTacca();
    ASSERT_GT(tick, 0);
    const int top = f.Y(1000), bottom = f.Y(0.0001);
    EXPECT_EQ(bottom - top, tick * f.graph.AsseY()->NumTacche());
    // Decades are one tick apart, 10 is two ticks above the lowest (0.1) and 1 is one.
    EXPECT_EQ(f.Y(1) - f.Y(10), tick);
    EXPECT_EQ(bottom - f.Y(1), tick);
    EXPECT_EQ(f.Y(0), f.Y(1));
    // The line at 10 is drawn on the grid row of its tick: the grid shows left of the line.
    const COLORREF grid = graphSettings().m_gridColor;
    const int row = f.Y(10);
    EXPECT_EQ(px(c.img, f.X(5), row), kBlue);
    bool gridSeen = false;
    for (int x = f.X(0) + 1; x < f.X(1); ++x) gridSeen = gridSeen || px(c.img, x, row) == grid;
    EXPECT_TRUE(gridSeen);
    // The bar above the maximum is clipped at the top row; the one below the lowest decade is
    // not drawn; nothing of the bars lies above the plot.
    EXPECT_EQ(px(c.img, f.X(3), top + 2), kRed);
    EXPECT_EQ(px(c.img, f.X(7), f.Y(100) + 2), kRed);
    EXPECT_EQ(px(c.img, f.X(5), bottom - 2), kWhite);
    for (int y = 0; y < top - 1; ++y)
        for (double x : bx) EXPECT_NE(px(c.img, f.X(x), y), kRed) << x << "," << y;
}

// Ticks are spaced by the room of a label: a date or time label gets at least the width of
// its sample text, so neighbouring labels keep the minimum gap; numbers are counted in
// average characters.  The y axis reserves the same room beside the plot.
TEST(AxisDraw, DateAndTimeLabelsGetTheRoomOfTheirText)
{
    QImage img(700, 100, QImage::Format_RGB32);
    CImageDC target(img);
    CDCMeta dc(&target);
    G_graphText style;
    CFontEx font(&dc, style);
    font.Select(&dc);
    const int avg = font.Metrics().tmAveCharWidth;
    const int gap = ScaleX(&dc, graphSettings().m_tickMinGap);
    CRect plot(0, 0, 700, 100);
    struct Case { G_Asse::formatoAsse fmt; int digits; CString sample; };
    const Case cases[] = {
        {G_Asse::FA_DATE, 5, CIntl::FormatDate(Intl(), 2438669)},
        {G_Asse::FA_TIME, 1, CIntl::FormatTime(Intl(), 39599, 1)},
    };
    for (const Case& c : cases) {
        AxisX x;
        x.Format(nullptr, c.fmt, c.digits, 0, G_Asse::TS_EXTERNAL, false, false);
        const int w = std::max<int>(dc.GetTextExtent(c.sample).cx, avg * c.sample.GetLength());
        // Just too short for ten labels with their gaps.
        CRect tight(0, 0, 10 * (w + gap) - 1, 100);
        const int n = x.calcola_max_tacche(&dc, font, &tight, nullptr);
        EXPECT_EQ(n, 9) << c.fmt;
        EXPECT_GE(tight.Width() / n - w, gap) << c.fmt; // the spacing leaves the gap between labels
        AxisY y;
        y.Format(nullptr, c.fmt, c.digits, 0, G_Asse::TS_EXTERNAL, false, false);
        CRect margins(0, 0, 0, 0);
        y.riserva_spazio_assi(&dc, font, &margins, nullptr, true);
        const int base = graphSettings().m_tickLength + graphSettings().m_tickLabelGap + graphSettings().m_axisPenSize;
        EXPECT_EQ(margins.left, base + w) << c.fmt;
    }
    AxisX numbers;
    numbers.Format(nullptr, G_Asse::FA_NUMBER, 5, 1, G_Asse::TS_EXTERNAL, false, false);
    EXPECT_EQ(numbers.calcola_max_tacche(&dc, font, &plot, nullptr), 700 / (avg * 7 + gap));
    font.Deselect(&dc);
}

// A band's label is written inside the band, at its top-left corner; its edges are not a
// point, so the label must not land at a row taken from an x pixel (or a column from a y).
TEST(ObjectDraw, BandLabelsSitInsideTheirBand)
{
    struct Case { G_Obj::ObjType type; double p1, p2; };
    for (const Case& k : {Case{G_Obj::GO_VAREA, 6, 8}, Case{G_Obj::GO_HAREA, 2, 4}}) {
        Canvas c(300, 200);
        Fixture f(CRV_NO_LINE);
        const double x[] = {0}, y[] = {0};
        f.curve.SetData(1, x, y, nullptr, nullptr, nullptr, true);
        G_Obj band(k.type, L"IIII");
        band.Style(kBlue, GCOLOR_NONE, 0);
        band.SetPos(k.p1, k.p2);
        f.curve.Attach(&band, false);
        c.draw(f.chart, CRect(0, 0, 300, 200));
        // The band's rectangle: where its tint shows.
        const COLORREF tint = CDCMeta::BlendColor(kWhite, kBlue, 128);
        int left = c.img.width(), right = -1, top = c.img.height(), bottom = -1;
        for (int yy = 0; yy < c.img.height(); ++yy)
            for (int xx = 0; xx < c.img.width(); ++xx)
                if (px(c.img, xx, yy) == tint) {
                    left = std::min(left, xx);
                    right = std::max(right, xx);
                    top = std::min(top, yy);
                    bottom = std::max(bottom, yy);
                }
        const bool v = k.type == G_Obj::GO_VAREA;
        EXPECT_NEAR(v ? left : bottom, v ? f.X(k.p1) : f.Y(k.p1), 1) << k.type;
        EXPECT_NEAR(v ? right : top, v ? f.X(k.p2) : f.Y(k.p2), 1) << k.type;
        // Blue text over white or over the band's tint: far more blue than red; axes are black.
        auto isText = [](COLORREF p) { return GetBValue(p) > 200 && GetRValue(p) < 100; };
        int inside = 0, outside = 0;
        for (int yy = 0; yy < c.img.height(); ++yy)
            for (int xx = 0; xx < c.img.width(); ++xx)
                if (isText(px(c.img, xx, yy))) ++((xx >= left && xx <= right && yy >= top && yy <= bottom) ? inside : outside);
        EXPECT_GT(inside, 0) << k.type;
        EXPECT_EQ(outside, 0) << k.type;
    }
}

// Tick widths frozen by the application far beyond the plot: the scale walk stays within
// int (the sanitizer builds run this) and the chart still draws to its end.
TEST(AxisDraw, HugeFrozenTickWidths)
{
    Canvas c(300, 200);
    Fixture f(CRV_SOLID);
    const double x[] = {0, 10}, y[] = {0, 10};
    f.curve.SetData(2, x, y, nullptr, nullptr, nullptr, true);
    f.chart.Cornice(1);
    f.graph.AsseX()->LarghTacca(std::numeric_limits<int>::max());
    f.graph.AsseY()->LarghTacca(std::numeric_limits<int>::max());
    c.draw(f.chart, CRect(0, 0, 300, 200));
    EXPECT_EQ(f.graph.AsseX()->LarghTacca(), 1 << 22);
    EXPECT_EQ(px(c.img, 299, 199), kBlack); // the frame: the drawing ran to the end
}

// A leading NaN point is a gap: the line starts at the first finite point, not at the axis
// corner the NaN would be clamped to.  A leading zero of a zero-gap curve still starts it.
TEST(CurveDraw, LeadingGapsStartTheLineAtTheFirstPoint)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case { DWORD style; double y0; bool fromStart; };
    for (const Case& k : {Case{CRV_SOLID, nan, false}, Case{CRV_SOLID | CRV_ZERO_GAP, 0, true}}) {
        Canvas c(300, 200);
        Fixture f(k.style);
        const double x[] = {0, 5, 8}, y[] = {k.y0, 5, 5};
        f.curve.SetData(3, x, y, nullptr, nullptr, nullptr, true);
        c.draw(f.chart, CRect(0, 0, 300, 200));
        EXPECT_TRUE(c.near(f.X(6.5), f.Y(5), kRed)) << k.style;
        EXPECT_EQ(c.near(f.X(2.5), f.Y(2.5), kRed), k.fromStart) << k.style;
    }
}

// A curve drawn in a graph that is gone (destroyed or assigned over) no longer draws
// incrementally on that graph's axes: it asks for a redraw as a never-drawn curve does.
TEST(IncrementalDraw, CurveOutlivingItsGraphAsksForARedraw)
{
    Canvas c(300, 200);
    G_Curve curve(L"live");
    curve.AddPoint(1, 1);
    curve.AddPoint(5, 5);
    {
        G_Chart chart(G_Chart::SL_NONE, 0, kBlack, kWhite);
        G_Graph g;
        g.Attach(&curve, false);
        chart.Attach(&g, false);
        c.draw(chart, CRect(0, 0, 300, 200));
        CImageDC dc(c.img);
        EXPECT_FALSE(chart.AddPtToCrv(&dc, 0, 0, 2.0, 2.0)); // drawn: appended in place
    }
    G_Chart chart(G_Chart::SL_NONE, 0, kBlack, kWhite);
    G_Graph g;
    g.Attach(&curve, false);
    chart.Attach(&g, false);
    CImageDC dc(c.img);
    EXPECT_TRUE(chart.AddPtToCrv(&dc, 0, 0, 3.0, 3.0));

    c.draw(chart, CRect(0, 0, 300, 200));
    EXPECT_FALSE(chart.AddPtToCrv(&dc, 0, 0, 4.0, 4.0));
    g = G_Graph(); // assigned over: new axes, and the curve is no longer g's
    G_Chart other(G_Chart::SL_NONE, 0, kBlack, kWhite);
    G_Graph h;
    h.Attach(&curve, false);
    other.Attach(&h, false);
    EXPECT_TRUE(other.AddPtToCrv(&dc, 0, 0, 4.0, 4.0));
}

// Objects placed at a NaN or infinite value draw nothing, not a line or band at the axis end
// the value would be clamped to; the same objects at finite values do draw.
TEST(ObjectDraw, NonFinitePositionsDrawNothing)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case { G_Obj::ObjType type; double p1, p2, p3; };
    const Case cases[] = {
        {G_Obj::GO_VLINE, nan, 5, 0},    {G_Obj::GO_HLINE, 5, nan, 0},    {G_Obj::GO_VAREA, 2, nan, 0},
        {G_Obj::GO_HAREA, nan, 4, 0},    {G_Obj::GO_HSEGMENT, 2, 5, nan}, {G_Obj::GO_VSEGMENT, 5, nan, 2},
        {G_Obj::GO_SQUARE, nan, 5, 0},
    };
    auto render = [](const Case& k, bool finite) {
        Canvas c(300, 200);
        Fixture f(CRV_NO_LINE);
        const double x[] = {0}, y[] = {0};
        f.curve.SetData(1, x, y, nullptr, nullptr, nullptr, true);
        G_Obj obj(k.type);
        obj.Style(kBlue, GCOLOR_NONE, 0);
        auto fix = [finite](double v) { return finite && !std::isfinite(v) ? 7.0 : v; };
        obj.SetPos(fix(k.p1), fix(k.p2), fix(k.p3));
        f.curve.Attach(&obj, false);
        c.draw(f.chart, CRect(0, 0, 300, 200));
        int n = 0;
        for (int yy = 0; yy < c.img.height(); ++yy)
            for (int xx = 0; xx < c.img.width(); ++xx) n += GetBValue(px(c.img, xx, yy)) > 200 && GetRValue(px(c.img, xx, yy)) < 160;
        return n;
    };
    for (const Case& k : cases) {
        EXPECT_EQ(render(k, false), 0) << k.type;
        EXPECT_GT(render(k, true), 0) << k.type;
    }
}

// An infinite position is clamped at its axis end like any value beyond the range (the Part's
// rule for curve points and their objects): lines, bands and segments reach that end.
TEST(ObjectDraw, InfinitePositionsAreClampedAtTheAxisEnd)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case { G_Obj::ObjType type; double p1, p2, p3; double e1, e2, e3; };
    const double big = 1e300;
    const Case cases[] = {
        {G_Obj::GO_VLINE, inf, 5, 0, big, 5, 0},     {G_Obj::GO_HLINE, 5, -inf, 0, 5, -big, 0},
        {G_Obj::GO_VAREA, 2, inf, 0, 2, big, 0},     {G_Obj::GO_HAREA, -inf, 4, 0, -big, 4, 0},
        {G_Obj::GO_HSEGMENT, 2, 5, inf, 2, 5, big},  {G_Obj::GO_VSEGMENT, 5, -inf, 2, 5, -big, 2},
        {G_Obj::GO_SQUARE, inf, 5, 0, big, 5, 0}, // clamped and hidden, as a curve point
    };
    auto render = [](G_Obj::ObjType type, double p1, double p2, double p3) {
        Canvas c(300, 200);
        Fixture f(CRV_NO_LINE);
        const double x[] = {0}, y[] = {0};
        f.curve.SetData(1, x, y, nullptr, nullptr, nullptr, true);
        G_Obj obj(type);
        obj.Style(kBlue, GCOLOR_NONE, 0);
        obj.SetPos(p1, p2, p3);
        f.curve.Attach(&obj, false);
        c.draw(f.chart, CRect(0, 0, 300, 200));
        return c.img;
    };
    const QImage none = render(G_Obj::GO_SQUARE, std::nan(""), 5, 0);
    for (const Case& k : cases) {
        const QImage img = render(k.type, k.p1, k.p2, k.p3);
        EXPECT_TRUE(img == render(k.type, k.e1, k.e2, k.e3)) << k.type;
        EXPECT_EQ(img == none, k.type == G_Obj::GO_SQUARE) << k.type;
    }
}

// Curve points at ±inf draw as points far beyond the range do: a bar to +inf is clipped at the
// top, a line breaks at the edge and goes on from there; only NaN is a gap.
TEST(CurveDraw, InfinitiesAreClampedNotGaps)
{
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    auto render = [](DWORD style, double v) {
        Canvas c(300, 200);
        Fixture f(style);
        const double x[] = {2, 4, 6, 8}, y[] = {5, v, 3, 6};
        f.curve.SetData(4, x, y, nullptr, nullptr, nullptr, true);
        c.draw(f.chart, CRect(0, 0, 300, 200));
        return c.img;
    };
    for (DWORD style : {CRV_SOLID, CRV_VBARS, CRV_SOLID | CRV_MARKERS}) {
        EXPECT_TRUE(render(style, inf) == render(style, 1e300)) << style;
        EXPECT_TRUE(render(style, -inf) == render(style, -1e300)) << style;
        EXPECT_FALSE(render(style, inf) == render(style, nan)) << style;
    }
}

// Lines and bands across the plot end where the scales end (the top tick, the last x tick),
// not at the plot's edge a few pixels beyond when its size is no multiple of the tick count.
TEST(ObjectDraw, LinesAndBandsStopAtTheEndsOfTheScales)
{
    for (G_Obj::ObjType type : {G_Obj::GO_VLINE, G_Obj::GO_VAREA, G_Obj::GO_HLINE, G_Obj::GO_HAREA}) {
        Canvas c(317, 213); // sizes that leave the last tick short of the plot's edge
        Fixture f(CRV_NO_LINE);
        const double x[] = {0}, y[] = {0};
        f.curve.SetData(1, x, y, nullptr, nullptr, nullptr, true);
        G_Obj obj(type);
        obj.Style(kBlue, GCOLOR_NONE, 0);
        obj.SetPos(4, 6);
        f.curve.Attach(&obj, false);
        c.draw(f.chart, CRect(0, 0, 317, 213));
        const bool vertical = type == G_Obj::GO_VLINE || type == G_Obj::GO_VAREA;
        auto ink = [&](int xx, int yy) { return GetBValue(px(c.img, xx, yy)) > 120 && GetRValue(px(c.img, xx, yy)) < 160; };
        int first = 1 << 20, last = -1;
        for (int k = 0; k < (vertical ? c.img.height() : c.img.width()); ++k)
            // A line at x = 4 (or y = 6), inside a band from 4 to 6.
            if (vertical ? ink(f.X(type == G_Obj::GO_VLINE ? 4 : 5), k) : ink(k, f.Y(type == G_Obj::GO_HLINE ? 6 : 5))) {
                first = std::min(first, k);
                last = std::max(last, k);
            }
        if (vertical) {
            ASSERT_LT(f.Y(10), f.Y(0));
            EXPECT_EQ(first, f.Y(10)) << type; // the top tick, where the curves' maximum lies
        } else {
            EXPECT_EQ(last, f.X(10)) << type; // the last tick, included
        }
    }
}
