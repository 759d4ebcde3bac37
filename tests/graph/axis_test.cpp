// Scale math of the axes: nice values, steps and counts, mapping, tick walking and labels.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "graph_support.h"
#include "platform/multires.h"
#include "platform/textutil.h"

using namespace gtest_graph;

TEST(NiceValues, Table)
{
    struct Case { double x; double floor; double ceil; };
    const Case cases[] = {
        {37, 20, 50},  {7, 5, 10},      {1.5, 0, 2},      {15, 0, 20},    {150, 100, 200}, {0.15, 0.1, 0.2},
        {-3, -5, -2},  {0.37, 0.2, 0.5}, {2.2, 2, 5},      {3.7, 2, 5},    {96, 50, 100},   {12, 0, 20},
        {0, 0, 0},     {0.3, 0.2, 0.5}, {-96, -100, -50}, {1000, 1000, 2000}, {350, 200, 500},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(NiceFloor(c.x), c.floor) << "NiceFloor(" << c.x << ")";
        EXPECT_DOUBLE_EQ(NiceCeil(c.x), c.ceil) << "NiceCeil(" << c.x << ")";
    }
    EXPECT_EQ(Decade(0), 0);
    EXPECT_EQ(Decade(999.9), 2);
    EXPECT_EQ(Decade(1000), 3);
    EXPECT_EQ(Decade(-0.05), -2);
}

TEST(StepAndLimits, Table)
{
    using A = G_Asse;
    struct Case { A::formatoAsse fmt; bool log; double user, min, max; int n; double step; int count; bool ok; };
    const Case cases[] = {
        {A::FA_NUMBER, false, 0, 0, 100, 7, 20, 5, true},    // NiceCeil(100 / 7)
        {A::FA_NUMBER, false, 5, 0, 100, 7, 20, 5, true},    // 20 steps -> 10 -> 5 ticks
        {A::FA_NUMBER, false, 0, 0, 100, 10, 20, 5, true},    // NiceCeil(10) = 20
        {A::FA_CUSTOM, false, 0, -1, 1, 4, 0.5, 4, true},
        {A::FA_TIME, false, 0, 0, 100, 4, 30, 4, true},      // whole multiples of 15 s
        {A::FA_TIME, false, 0, 0, 3600, 6, 600, 6, true},
        {A::FA_DATE, false, 0, 0, 10, 4, 2.5, 4, true},
        {A::FA_DATE, false, 0, 5, 5, 4, 1.0, 0, false},      // zero step becomes one day
        {A::FA_NUMBER, true, 0, 0, 1000, 5, 0.1, 4, true},   // 10^Decade(3 / 5); Decade(1000 / 0.1)
        {A::FA_NUMBER, true, 7, 0, 1000, 5, 0.1, 4, true},   // a user step does not count on a log axis
        {A::FA_NUMBER, true, 0, 0, 1000, 2, 2, 2, true},     // step 1 gives 3 decades: doubled once
        {A::FA_NUMBER, true, 0, 0, 1e6, 4, 16, 4, true},     // 1 -> 2 -> 4 -> 8 -> 16: Decade(62500)
        {A::FA_NUMBER, false, 0, 0, 100, 0, 0, 0, false},    // no room
        {A::FA_NUMBER, false, 0, 0, 0, 5, 0, 5, false},      // empty range
    };
    for (const Case& c : cases) {
        const A::Passo p = A::CalcolaPasso(c.fmt, c.log, c.user, c.min, c.max, c.n);
        EXPECT_DOUBLE_EQ(p.step, c.step) << c.fmt << " " << c.min << ".." << c.max << " n=" << c.n;
        EXPECT_EQ(p.count, c.count) << c.fmt << " " << c.min << ".." << c.max << " n=" << c.n;
        EXPECT_EQ(p.ok, c.ok) << c.fmt << " " << c.min << ".." << c.max << " n=" << c.n;
    }
}

TEST(AxisMapping, LinearXAndY)
{
    AxisX x;
    ASSERT_TRUE(x.setup(0, 100, 7, 200, 10)); // step 20, 5 ticks of 40 px: 2 px per unit
    EXPECT_EQ(x.NumTacche(), 5);
    EXPECT_EQ(x.LarghTacca(), 40);
    AxisY y;
    ASSERT_TRUE(y.setup(0, 100, 7, 200, 300));
    struct Case { double v; int x; int y; };
    const Case cases[] = {
        {0, 10, 300}, {50, 110, 200}, {100, 210, 100}, {0.7, 11, 299}, {-0.7, 9, 301}, {-20, -30, 340},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(x.scalePoint(c.v), c.x) << c.v;
        EXPECT_EQ(y.scalePoint(c.v), c.y) << c.v;
    }
    // Far outside values are clamped before they become integers; NaN maps to the origin.
    EXPECT_EQ(x.scalePoint(1e300), 10 + (1 << 22));
    EXPECT_EQ(x.scalePoint(-1e300), 10 - (1 << 22));
    EXPECT_EQ(x.scalePoint(std::numeric_limits<double>::quiet_NaN()), 10);
    EXPECT_EQ(x.scalePoint(std::numeric_limits<double>::infinity()), 10 + (1 << 22));
}

TEST(AxisMapping, Logarithmic)
{
    // Range 0..1000 with 5 ticks that fit: step 0.1, 4 ticks of 100 px, one decade each, from
    // 0.1 up to 1000; non-positive values map as 1; nothing maps outside the ticks.
    AxisX x;
    x.Format(nullptr, G_Asse::FA_NUMBER, 5, 0, G_Asse::TS_EXTERNAL, false, true);
    ASSERT_TRUE(x.setup(0, 1000, 5, 400, 20));
    EXPECT_DOUBLE_EQ(x.step(), 0.1);
    EXPECT_EQ(x.NumTacche(), 4);
    EXPECT_EQ(x.Min(), 0);
    AxisY y;
    y.Format(nullptr, G_Asse::FA_NUMBER, 5, 0, G_Asse::TS_EXTERNAL, false, true);
    ASSERT_TRUE(y.setup(0, 1000, 5, 400, 450));
    struct Case { double v; int px; };
    const Case cases[] = {
        {0.1, 0},   {1, 100},   {10, 200},  {100, 300},  {1000, 400}, {std::sqrt(10.0) * 10, 250},
        {0, 100},   {-5, 100},  {0.01, 0},  {1e-300, 0}, {1e6, 400},  {std::numeric_limits<double>::infinity(), 400},
        {std::numeric_limits<double>::quiet_NaN(), 100},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(x.scalePoint(c.v), 20 + c.px) << c.v;
        EXPECT_EQ(y.scalePoint(c.v), 450 - c.px) << c.v;
    }
    // Six decades with room for 4 ticks: the step doubles to 16 and the 4 ticks show the top
    // four decades, 100 to 10^6.
    AxisY few;
    few.Format(nullptr, G_Asse::FA_NUMBER, 5, 0, G_Asse::TS_EXTERNAL, false, true);
    ASSERT_TRUE(few.setup(0, 1e6, 4, 200, 300));
    EXPECT_EQ(few.NumTacche(), 4);
    const Case decades[] = {{100, 0}, {1e4, 100}, {1e6, 200}, {1, 0}, {0, 0}};
    for (const Case& c : decades) EXPECT_EQ(few.scalePoint(c.v), 300 - c.px) << c.v;
}

TEST(AxisTicks, WalkLinearAndLog)
{
    AxisX lin;
    lin.setup(0, 100, 7, 200, 0);
    int k = 1;
    EXPECT_DOUBLE_EQ(lin.get_next_value(40, k), 60);

    // A log scale walks one decade per tick from its lowest decade: for the step 0.1 that is
    // step^k with k running down from 1, for other steps (here doubled to 16384) decades too.
    AxisX logDown; // step 0.1, 4 ticks: 0.1 .. 1000
    logDown.Format(nullptr, G_Asse::FA_NUMBER, 5, 0, G_Asse::TS_EXTERNAL, false, true);
    logDown.setup(0, 1000, 5, 400, 0);
    EXPECT_DOUBLE_EQ(logDown.valore_iniziale(), 0.1);
    k = 1;
    for (double expect : {0.1, 1.0, 10.0, 100.0}) EXPECT_DOUBLE_EQ(logDown.get_next_value(0, k), expect);
    EXPECT_EQ(k, -3);

    AxisX logUp; // 10^Decade(10 / 5) = 1, doubled until 5 decades fit: 16384; 10^5 .. 10^10
    logUp.Format(nullptr, G_Asse::FA_NUMBER, 5, 0, G_Asse::TS_EXTERNAL, false, true);
    logUp.setup(0, 1e10, 5, 400, 0);
    ASSERT_DOUBLE_EQ(logUp.step(), 16384);
    EXPECT_EQ(logUp.NumTacche(), 5);
    EXPECT_DOUBLE_EQ(logUp.valore_iniziale(), 1e5);
    k = 1;
    for (double expect : {1e5, 1e6, 1e7}) EXPECT_DOUBLE_EQ(logUp.get_next_value(0, k), expect);
    EXPECT_EQ(k, 4);
    // Each tick's label is the decade it marks, and so lines up with the mapping.
    logDown.Format(nullptr, G_Asse::FA_NUMBER, 5, 1, G_Asse::TS_EXTERNAL, false, true);
    CString label;
    k = 1;
    double v = logDown.get_next_value(logDown.Min(), k);
    const wchar_t* labels[] = {L"0.1", L"1.0", L"10.0", L"100.0", L"1000.0"};
    for (int t = 0; t < 5; ++t) {
        EXPECT_TRUE(logDown.dtoa(label, v, nullptr)) << t;
        EXPECT_EQ(label, CString(labels[t])) << t;
        EXPECT_EQ(logDown.scalePoint(v), 100 * t) << t;
        v = logDown.get_next_value(v, k);
    }
}

TEST(AxisLabels, FormatsAndLengths)
{
    AxisX a;
    CString label, expect;
    a.Format(nullptr, G_Asse::FA_NUMBER, 3, 2, G_Asse::TS_EXTERNAL, false, false);
    a.dtoa(label, 12.345, nullptr);
    EXPECT_EQ(label, utlDtoa(expect, 12.345, 3, 2, 0));
    a.setup(0, 10, 5, 100, 0);
    EXPECT_EQ(a.get_label_length(nullptr), 3 + 3);
    a.setup(-10, 10, 5, 100, 0);
    EXPECT_EQ(a.get_label_length(nullptr), 3 + 3 + 1); // room for the sign

    a.Format(nullptr, G_Asse::FA_DATE, 5, 0, G_Asse::TS_EXTERNAL, false, false);
    a.dtoa(label, 2438669.7, nullptr);
    EXPECT_EQ(label, CString(L"30/09/1964"));
    EXPECT_EQ(a.get_label_length(nullptr), 10);

    a.Format(nullptr, G_Asse::FA_TIME, 1, 0, G_Asse::TS_EXTERNAL, false, false);
    a.dtoa(label, 39599, nullptr);
    EXPECT_EQ(label, CString(L"10:59:59"));
    EXPECT_EQ(a.get_label_length(nullptr), 8);
    a.Format(nullptr, G_Asse::FA_TIME, 0, 0, G_Asse::TS_EXTERNAL, false, false);
    a.dtoa(label, 39599, nullptr);
    EXPECT_EQ(label, CString(L"10:59"));
    // A NaN never becomes a date or time integer.
    a.dtoa(label, std::numeric_limits<double>::quiet_NaN(), nullptr);
    EXPECT_TRUE(label.IsEmpty());
}

namespace {
struct ConstantLabels : G_Graph
{
    int calls = 0;
    void GetAxisValue(CString& label, double, bool, bool widest) override
    {
        ++calls;
        label = widest ? L"WWWWWWW" : L"same";
    }
};
} // namespace

TEST(AxisLabels, RepeatedLabelsAreSuppressedExceptCustom)
{
    AxisY a;
    a.Format(nullptr, G_Asse::FA_NUMBER, 1, 0, G_Asse::TS_EXTERNAL, false, false);
    CString label;
    EXPECT_TRUE(a.dtoa(label, 0.2, nullptr));
    EXPECT_FALSE(a.dtoa(label, 0.4, nullptr)); // "0" again: neither tick nor label
    EXPECT_TRUE(a.dtoa(label, 1.0, nullptr));
    EXPECT_EQ(label, CString(L"1"));

    ConstantLabels g;
    a.Format(nullptr, G_Asse::FA_CUSTOM, 1, 0, G_Asse::TS_EXTERNAL, false, false);
    EXPECT_TRUE(a.dtoa(label, 1, &g));
    EXPECT_TRUE(a.dtoa(label, 2, &g));
    EXPECT_EQ(label, CString(L"same"));
    EXPECT_EQ(a.get_label_length(&g), 7);
    // A graph without an override gives empty custom labels.
    G_Graph plain;
    a.dtoa(label, 1, &plain);
    EXPECT_TRUE(label.IsEmpty());
}

TEST(AxisTicks, FixedTickWidthSurvivesResize)
{
    AxisX a;
    a.setup(0, 100, 7, 200, 0);
    EXPECT_EQ(a.LarghTacca(), 40);
    a.LarghTacca(25);
    CRect wider(0, 0, 400, 400);
    a.Len(&wider);
    EXPECT_EQ(a.LarghTacca(), 25);
    // Without room the tick width is 0 and the scale cannot be drawn.
    AxisY b;
    b.setup(0, 100, 7, 0, 0);
    EXPECT_EQ(b.LarghTacca(), 0);
    EXPECT_FALSE(b.setta_largh_scala());
    // A frozen width is kept within the pixel range: tick positions are sums of it.
    a.LarghTacca(std::numeric_limits<int>::max());
    EXPECT_EQ(a.LarghTacca(), 1 << 22);
}
