// Incremental drawing (AddPtToCrv) against a full drawing of the same points.
#include <gtest/gtest.h>

#include <limits>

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
