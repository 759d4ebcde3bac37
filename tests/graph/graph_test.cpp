// Graphs and charts without a device: ranges and rounding, bar widths, aspect ratio, numbering
// of curves, attachment and copies, index errors.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "graph_support.h"

using namespace gtest_graph;

namespace {
// Puts one curve, with every x at 1.0, into a fresh graph and returns the Y range that
// calcola_range works out from ys. The first argument of calcola_range picks the axis, true for Y
// and false for X.
void rangeOf(std::initializer_list<double> ys, double& min, double& max, bool log = false)
{
    G_Graph g;
    G_Curve c;
    std::vector<double> y(ys), x(y.size(), 1.0);
    c.SetData(long(y.size()), x.data(), y.data(), nullptr, nullptr, nullptr, true);
    g.Attach(&c, true);
    if (log) g.AsseY()->Format(nullptr, G_Asse::FA_NUMBER, 5, 0, G_Asse::TS_EXTERNAL, false, true);
    g.calcola_range(true, min, max);
}
} // namespace

TEST(GraphRange, AutoscaledAndFixed)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case { std::initializer_list<double> ys; bool log; double min, max; };
    const Case cases[] = {
        {{3.7, 50, 96}, false, 2, 100},
        {{-96, -3.7}, false, -100, -2},
        {{12, 18}, false, 0, 20},
        {{1, 350}, true, 0, 1000},
        {{1, nan, 9, std::numeric_limits<double>::infinity()}, false, 0, 10}, // gaps stay out
        {{nan}, false, 0, 1},                                                 // no data: fixed 0..0, widened
    };
    for (const Case& c : cases) {
        double min = 0, max = 0;
        rangeOf(c.ys, min, max, c.log);
        EXPECT_DOUBLE_EQ(min, c.min);
        EXPECT_DOUBLE_EQ(max, c.max);
    }

    G_Graph g;
    // With both automatic ends off the data play no part, and an empty range such as 5..5 is
    // widened by one to 5..6, so the scale never has zero length.
    g.AsseX()->Autoscale(false, false);
    g.AsseX()->Range(5, 5, 0);
    double min, max;
    g.calcola_range(false, min, max);
    EXPECT_DOUBLE_EQ(min, 5);
    EXPECT_DOUBLE_EQ(max, 6);

    // One automatic end: the other stays where the application put it.
    G_Curve c;
    const double x[] = {1, 2}, y[] = {12, 18};
    c.SetData(2, x, y, nullptr, nullptr, nullptr, true);
    g.Attach(&c, false);
    // The first flag is for the minimum and the second for the maximum: -3 is kept, while the 0
    // given as maximum gives way to 20, rounded up from 18.
    g.AsseY()->Autoscale(false, true);
    g.AsseY()->Range(-3, 0, 0);
    g.calcola_range(true, min, max);
    EXPECT_DOUBLE_EQ(min, -3);
    EXPECT_DOUBLE_EQ(max, 20);
    // Dates are not rounded.
    g.AsseX()->Format(nullptr, G_Asse::FA_DATE, 5, 0, G_Asse::TS_EXTERNAL, false, false);
    // The curve's x values are 1 and 2, and as dates they come back as exactly 1 and 2.
    g.AsseX()->Autoscale(true, true);
    g.calcola_range(false, min, max);
    EXPECT_DOUBLE_EQ(min, 1);
    EXPECT_DOUBLE_EQ(max, 2);
}

// The argument selects the bar direction, false for vertical and true for horizontal. The result
// is the smallest width found for that direction, or 0 when the graph has no curves.
TEST(GraphBars, MinimaLarghIstogrammaCountsExactStylesOnly)
{
    G_Graph g;
    EXPECT_EQ(g.MinimaLarghIstogramma(false), 0);
    G_Curve v1(L"v1", CRV_VBARS), v2(L"v2", CRV_VBARS | CRV_MARKERS), h(L"h", CRV_HBARS), line(L"l", CRV_SOLID);
    v1.SetLarghIstogr(12);
    v2.SetLarghIstogr(20);
    h.SetLarghIstogr(7);
    line.SetLarghIstogr(30);
    for (G_Curve* c : {&v1, &v2, &h, &line}) g.Attach(c, false);
    EXPECT_EQ(g.MinimaLarghIstogramma(false), 12);
    EXPECT_EQ(g.MinimaLarghIstogramma(true), 7);
    v1.SetLarghIstogr(0); // back to the setting
    EXPECT_EQ(v1.GetLarghIstogr(), 8);
}

// The width is first converted between the two resolutions in whole numbers and then scaled by the
// ratio, with the fraction cut off each time.
TEST(GraphRatio, TickWidthOfTheOtherAxis)
{
    EXPECT_EQ(G_Graph::ratio_tick_width(40, 96, 96, 1.0), 40);
    EXPECT_EQ(G_Graph::ratio_tick_width(40, 96, 72, 1.5), 79); // (40 * 96 / 72 = 53) * 1.5
    EXPECT_EQ(G_Graph::ratio_tick_width(40, 600, 600, 0.5), 20);
    // An infinite ratio has no usable width, so the result is 0.
    EXPECT_EQ(G_Graph::ratio_tick_width(40, 96, 96, std::numeric_limits<double>::infinity()), 0);
}

// Attach returns the index of the new entry, or -1 for a null pointer. With false the container
// keeps the caller's object itself, with true it makes its own copy.
TEST(GraphCurves, AttachCopiesAndIndexErrors)
{
    G_Graph g;
    G_Curve shared(L"shared");
    EXPECT_EQ(g.Attach(nullptr, false), -1);
    EXPECT_EQ(g.Attach(&shared, false), 0);
    EXPECT_EQ(g.Attach(&shared, true), 1);
    EXPECT_EQ(g.GetCurve(0), &shared);
    EXPECT_NE(g.GetCurve(1), &shared);
    EXPECT_EQ(g.GetCurve(1)->GetTitle(), CString(L"shared"));
    EXPECT_THROW(g.GetCurve(2), CInvalidArgException);
    EXPECT_THROW(g.GetCurve(-1), CInvalidArgException);

    // Both kinds of curve are in place before the copy is made, so one copy shows how each is
    // treated.
    g.AsseY()->Range(1, 2, 0);
    G_Graph copy(g);
    EXPECT_EQ(copy.GetCurve(0), &shared);     // shared stays shared
    EXPECT_NE(copy.GetCurve(1), g.GetCurve(1)); // owned is copied
    EXPECT_NE(copy.AsseY(), g.AsseY());
    copy = copy; // self-assignment keeps everything
    EXPECT_EQ(copy.NumCurves(), 2);

    G_Chart chart;
    EXPECT_THROW(chart.GetGraph(0), CInvalidArgException);
    EXPECT_EQ(chart.Attach(&g, false), 0);
    // Copying a graph into the chart brings its two curves along.
    EXPECT_EQ(chart.Attach(&g, true), 1);
    EXPECT_EQ(chart.GetGraph(0), &g);
    EXPECT_NE(chart.GetGraph(1), &g);
    EXPECT_EQ(chart.GetGraph(1)->NumCurves(), 2);
    EXPECT_EQ(chart.NumGraphs(), 2);
    EXPECT_EQ(chart.Attach(nullptr, true), -1);
}

// Assigning a graph keeps its axis objects (the application holds the pointers AsseX and AsseY
// gave it) and never leaves it a curve that the assignment itself deleted.
TEST(GraphCurves, AssignmentKeepsTheAxesAndTheCurvesItRefersTo)
{
    G_Graph g;
    G_AsseX* x = g.AsseX();
    G_AsseY* y = g.AsseY();
    G_Graph other;
    other.AsseY()->Autoscale(false, false);
    other.AsseY()->Range(3, 4, 0);
    g = other;
    EXPECT_EQ(g.AsseX(), x);
    EXPECT_EQ(g.AsseY(), y);
    double min, max;
    g.calcola_range(true, min, max); // the other's settings came with the assignment
    EXPECT_DOUBLE_EQ(min, 3);
    EXPECT_DOUBLE_EQ(max, 4);
    y->Range(5, 7, 0); // and the kept pointer still configures g
    g.calcola_range(true, min, max);
    EXPECT_DOUBLE_EQ(min, 5);
    EXPECT_DOUBLE_EQ(max, 7);
    x->Autoscale(false, false);
    x->Range(-2, 2, 0);
    g.calcola_range(false, min, max);
    EXPECT_DOUBLE_EQ(min, -2);
    EXPECT_DOUBLE_EQ(max, 2);

    // A graph referring to a curve g owns, assigned to g: the curve stays alive, now g's.
    G_Curve data(L"owned");
    data.AddPoint(1, 10);
    g.Attach(&data, true);
    G_Curve* owned = g.GetCurve(0);
    G_Graph refers;
    refers.Attach(owned, false);
    g = refers;
    ASSERT_EQ(g.NumCurves(), 1);
    EXPECT_EQ(g.GetCurve(0), owned);
    EXPECT_EQ(g.GetCurve(0)->GetTitle(), CString(L"owned"));
    EXPECT_DOUBLE_EQ(g.GetCurve(0)->GetY(0), 10);
    g = G_Graph(); // and it goes with g's next assignment, once (ASan sees a double delete)
    EXPECT_EQ(g.NumCurves(), 0);
}

// The fourth constructor argument is the background. GCOLOR_NONE resolves to white here, and a
// fixed colour is returned unchanged whichever flag is passed.
TEST(ChartColours, BackgroundResolution)
{
    G_Chart none(G_Chart::SL_NONE, 0, GCOLOR_AUTO, GCOLOR_NONE);
    EXPECT_EQ(none.GetBgColor(true), RGB(255, 255, 255));
    G_Chart fixed(G_Chart::SL_RIGHT, 1, 0, RGB(1, 2, 3));
    EXPECT_EQ(fixed.GetBgColor(false), RGB(1, 2, 3));
    EXPECT_EQ(fixed.GetBgColor(true), RGB(1, 2, 3));
    EXPECT_EQ(fixed.S_Legenda(), G_Chart::SL_RIGHT);
}
