// More of what curves and charts draw: bar and box geometry, pen styles, and what incremental
// drawing draws around a point that asks for a redraw.
#include <gtest/gtest.h>

#include <limits>

#include "graph_support.h"
#include "platform/gdi/targets.h"

using namespace gtest_graph;

namespace {

constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);

// One graph on 0..10 both ways (y autoscaled on request), black on white, one red curve.
struct Scene
{
    QImage img{300, 200, QImage::Format_RGB32};
    G_Chart chart{G_Chart::SL_NONE, 0, kBlack, kWhite};
    G_Graph graph;
    G_Curve curve;
    explicit Scene(DWORD style, bool autoY = false) : curve(L"c", style, kRed, 1)
    {
        img.fill(Qt::white);
        graph.AsseX()->Autoscale(false, false);
        graph.AsseX()->Range(0, 10, 0);
        graph.AsseY()->Autoscale(autoY, autoY);
        graph.AsseY()->Range(0, 10, 0);
        graph.Attach(&curve, false);
        chart.Attach(&graph, false);
    }
    void draw()
    {
        CImageDC dc(img);
        CRect r(0, 0, 300, 200);
        chart.Draw(&dc, &r);
    }
    int X(double v) { return graph.AsseX()->Pixel(v); }
    int Y(double v) { return graph.AsseY()->Pixel(v); }
    COLORREF at(int x, int y) const { return px(img, x, y); }
};

} // namespace

TEST(CurveGeometry, HorizontalBarsRunFromTheYAxis)
{
    Scene s(CRV_HBARS);
    s.curve.SetLarghIstogr(10); // half a bar: 5 pixels
    const double x[] = {5}, y[] = {4};
    s.curve.SetData(1, x, y, nullptr, nullptr, nullptr, true);
    s.draw();
    const int row = s.Y(4);
    EXPECT_EQ(s.at(s.X(2.5), row), kRed);      // filled from the y axis
    EXPECT_EQ(s.at(s.X(5) - 1, row), kRed);    // up to the point
    EXPECT_EQ(s.at(s.X(5) + 2, row), kWhite);
    EXPECT_EQ(s.at(s.X(2.5), row - 5), kRed);  // pt.y - half
    EXPECT_EQ(s.at(s.X(2.5), row + 4), kRed);  // pt.y + half, bottom edge excluded
    EXPECT_EQ(s.at(s.X(2.5), row - 6), kWhite);
    EXPECT_EQ(s.at(s.X(2.5), row + 5), kWhite);
}

TEST(CurveGeometry, BoxFromFourValues)
{
    Scene s(CRV_BOX);
    s.curve.SetLarghIstogr(10);
    // The point's own value and the three extras, in any order: whisker 2..8, box 4..5.
    const double x[] = {5}, y[] = {5}, e1[] = {2}, e2[] = {8}, e3[] = {4};
    s.curve.SetData(1, x, y, e1, e2, e3, true);
    s.draw();
    const int cx = s.X(5);
    EXPECT_EQ(s.at(cx, s.Y(7)), kRed);          // whisker above the box
    EXPECT_EQ(s.at(cx, s.Y(3)), kRed);          // and below it
    EXPECT_EQ(s.at(cx, s.Y(8) - 2), kWhite);
    EXPECT_EQ(s.at(cx, s.Y(2) + 2), kWhite);
    const int mid = (s.Y(4) + s.Y(5)) / 2;
    EXPECT_EQ(s.at(cx - 5, mid), kRed);         // box sides, hollow inside
    EXPECT_EQ(s.at(cx + 4, mid), kRed);
    EXPECT_EQ(s.at(cx - 3, mid), kWhite);
    EXPECT_EQ(s.at(cx - 3, s.Y(5)), kRed);      // box top and bottom edges
    EXPECT_EQ(s.at(cx - 3, s.Y(4) - 1), kRed);
    EXPECT_EQ(s.at(cx - 5, s.Y(6)), kWhite);    // no box beyond 4..5
    EXPECT_EQ(s.at(cx - 5, s.Y(3)), kWhite);
}

TEST(CurveGeometry, PenStyleOfEachStyleWord)
{
    struct Case { DWORD style; bool gaps; };
    for (const Case& k : {Case{CRV_SOLID, false}, Case{CRV_DASH, true}, Case{CRV_DOT, true}, Case{CRV_DASHDOT, true},
                          Case{CRV_SOLID | CRV_DASH, false}, Case{0, false}}) {
        Scene s(k.style);
        const double x[] = {0, 10}, y[] = {5, 5};
        s.curve.SetData(2, x, y, nullptr, nullptr, nullptr, true);
        s.draw();
        int red = 0, white = 0;
        for (int xx = s.X(1); xx < s.X(9); ++xx) (s.at(xx, s.Y(5)) == kRed ? red : white) += 1;
        EXPECT_GT(red, 0) << k.style;
        EXPECT_EQ(white > 0, k.gaps) << k.style;
    }
}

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

TEST(ChartLegend, EntriesOneTextHeightApartInTheFramedBox)
{
    constexpr COLORREF kBlue = RGB(0, 0, 255);
    for (auto style : {G_Chart::SL_TOP_RIGHT, G_Chart::SL_RIGHT}) {
        Scene s(CRV_SOLID);
        G_Curve second(L"second", CRV_SOLID, kBlue, 1);
        s.graph.Attach(&second, false);
        s.chart.Legenda(style, nullptr, 0, 0);
        const double x[] = {0, 10}, y[] = {0, 10};
        s.curve.SetData(2, x, y, nullptr, nullptr, nullptr, true);
        second.SetData(2, x, y, nullptr, nullptr, nullptr, true);
        s.draw();
        // The box's right edge on the chart's last column: its top and bottom rows.
        int top = -1, bottom = -1;
        for (int yy = 0; yy < 200; ++yy)
            if (s.at(299, yy) == kBlack) (top < 0 ? top : bottom) = yy;
        ASSERT_GE(top, 0);
        ASSERT_GT(bottom, top);
        const int th = (bottom - top) / 2; // two rows of text; the box is H + 1 high
        ASSERT_GT(th, 4);
        int left = 298;
        while (left > 0 && s.at(left, top) == kBlack) --left;
        ++left; // the box's left edge
        EXPECT_EQ(s.at(left, top + th / 2), kBlack) << style;
        EXPECT_EQ(s.at(left + 1, top + th / 2), kRed) << style;       // symbols start one pixel in
        EXPECT_EQ(s.at(left + 1, top + th + th / 2), kBlue) << style; // one text height lower
        EXPECT_NE(s.at(left + 1, top + th / 2 + 1), kRed) << style;
        if (style == G_Chart::SL_RIGHT) EXPECT_NEAR((top + bottom) / 2, 100, 1) << style; // centred
        else EXPECT_EQ(top, 0) << style;
    }
}

TEST(ChartLegend, UntitledCurveStillGetsARowBelowTheBox)
{
    constexpr COLORREF kBlue = RGB(0, 0, 255);
    Scene s(CRV_SOLID);
    G_Curve untitled(nullptr, CRV_SOLID, kBlue, 1);
    s.graph.Attach(&untitled, false);
    s.chart.Legenda(G_Chart::SL_TOP_RIGHT, nullptr, 0, 0);
    const double x[] = {0, 10}, y[] = {0, 10};
    s.curve.SetData(2, x, y, nullptr, nullptr, nullptr, true);
    untitled.SetData(2, x, y, nullptr, nullptr, nullptr, true);
    s.draw();
    int bottom = 0;
    for (int yy = 1; yy < 200; ++yy)
        if (s.at(299, yy) == kBlack) bottom = yy;
    const int th = bottom; // a box of one row, from row 0
    int left = 298;
    while (left > 0 && s.at(left, 0) == kBlack) --left;
    EXPECT_EQ(s.at(left + 2, th / 2), kRed);
    EXPECT_EQ(s.at(left + 2, th + th / 2), kBlue); // the untitled curve's symbol, below the box
}

TEST(ChartTitle, NoBackgroundUnderTheTitleAndTheTopMovesWithoutALegend)
{
    constexpr COLORREF kGreen = RGB(0, 255, 0);
    int plotTop[2] = {0, 0};
    for (int titled = 0; titled < 2; ++titled) {
        Scene s(CRV_SOLID);
        s.img.fill(QColor(0, 255, 0));
        s.chart.SetColor(kBlack, GCOLOR_NONE);
        if (titled) s.chart.Titolo(L"WWWW", nullptr, 0, 0);
        const double x[] = {0, 10}, y[] = {0, 10};
        s.curve.SetData(2, x, y, nullptr, nullptr, nullptr, true);
        s.draw();
        plotTop[titled] = s.Y(10);
        int black = 0, green = 0, other = 0;
        for (int yy = 0; yy < 8; ++yy)
            for (int xx = 100; xx < 200; ++xx) {
                const COLORREF c = s.at(xx, yy);
                (c == kBlack ? black : c == kGreen ? green : other) += 1;
            }
        EXPECT_EQ(black > 0, titled == 1); // the title's text, on a transparent background
        EXPECT_GT(green, 0);
        if (!titled) {
            EXPECT_EQ(other, 0);
        }
    }
    EXPECT_GT(plotTop[1] - plotTop[0], 5);
}

TEST(CurveData, BoxSeriesGrowAndCopyWithTheirCurve)
{
    G_Curve box(L"box", CRV_BOX);
    box.AddPoint(1, 5, 2, 8, 4); // a fresh curve collects its extras too
    const double x[] = {2}, y[] = {6}, e1[] = {3};
    box.AddPoints(1, x, y, e1); // missing series count as 0
    CurveProbe deep, shared;
    static_cast<G_Curve&>(deep) = box;
    const double rx[] = {1, 2}, ry[] = {5, 6}, r1[] = {2, 9}, r2[] = {8, 1}, r3[] = {4, 4};
    G_Curve referring(L"ref", CRV_BOX);
    referring.SetData(2, rx, ry, r1, r2, r3, false);
    static_cast<G_Curve&>(shared) = referring;
    struct Case { const CurveProbe* c; double lo, hi; bool owns; };
    for (const Case& k : {Case{&deep, 0, 8, true}, Case{&shared, 1, 9, false}}) {
        double lo, hi;
        k.c->rangeY(lo, hi);
        EXPECT_DOUBLE_EQ(lo, k.lo);
        EXPECT_DOUBLE_EQ(hi, k.hi);
        EXPECT_EQ(k.c->OwnsData(), k.owns);
        EXPECT_EQ(k.c->GetCount(), 2);
    }
}

TEST(CurveGeometry, LinesAndMarkersOfEachStyleWord)
{
    struct Case { DWORD style; bool line, marker; };
    for (const Case& k : {Case{CRV_SOLID, true, false}, Case{CRV_NO_LINE, false, true}, Case{CRV_MARKERS, true, true},
                          Case{CRV_VALUES, true, true}, Case{CRV_BOX | CRV_MARKERS, false, false},
                          Case{CRV_VBARS | CRV_MARKERS, false, false}, Case{CRV_DASH | CRV_NO_LINE, false, true}}) {
        Scene s(k.style);
        const double x[] = {2, 8}, y[] = {2, 8};
        s.curve.SetData(2, x, y, nullptr, nullptr, nullptr, true);
        s.draw();
        bool line = false;
        for (int d = -1; d <= 1; ++d) line |= s.at(s.X(5), s.Y(5) + d) == kRed;
        EXPECT_EQ(line, k.line) << k.style;
        // Curve 0 marks with a square of half size 2, drawn in the lower half above the point.
        EXPECT_EQ(s.at(s.X(2) - 2, s.Y(2) - 2) == kRed, k.marker) << k.style;
    }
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
