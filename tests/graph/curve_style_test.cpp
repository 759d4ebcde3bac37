// What curves draw: bar and box geometry, the pen and markers of each style word, box series.
#include <gtest/gtest.h>

#include <limits>

#include "chart_scene.h"

using namespace gtest_graph;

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
