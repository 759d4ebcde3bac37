// Legends and titles of charts: rows, boxes and what the title leaves of the area.
#include <gtest/gtest.h>

#include <limits>

#include "chart_scene.h"

using namespace gtest_graph;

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

// A legend style word outside the named ones (a number cast from a profile file) is a value,
// and places the legend as SL_RIGHT does.
TEST(ChartLegend, UnknownStyleIsAtTheRight)
{
    auto drawn = [](G_Chart::StileLegenda style) {
        Scene s(CRV_SOLID);
        s.chart.Legenda(style, nullptr, 0, 0);
        const double x[] = {0, 10}, y[] = {0, 10};
        s.curve.SetData(2, x, y, nullptr, nullptr, nullptr, true);
        s.draw();
        return s.img;
    };
    const QImage right = drawn(G_Chart::SL_RIGHT);
    for (const int style : {7, -1, 1 << 20}) EXPECT_TRUE(drawn(G_Chart::StileLegenda(style)) == right) << style;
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

// A legend sample shows its curve's line: a dashed curve's sample has a gap, a solid one none,
// and the sample keeps within its symbol length (one text height's row, from the box's left).
TEST(ChartLegend, DashedSamplesShowTheirDashes)
{
    struct Case { DWORD style; bool gaps; };
    for (const Case k : {Case{CRV_SOLID, false}, Case{CRV_DASH, true}, Case{CRV_DOT, true}, Case{CRV_DASHDOT, true}}) {
        Scene s(k.style);
        s.chart.Legenda(G_Chart::SL_TOP_RIGHT, nullptr, 0, 0);
        const double x[] = {0, 10}, y[] = {0, 10};
        s.curve.SetData(2, x, y, nullptr, nullptr, nullptr, true);
        s.draw();
        int top = -1;
        for (int yy = 0; yy < 200 && top < 0; ++yy)
            if (s.at(299, yy) == kBlack) top = yy;
        ASSERT_GE(top, 0);
        int left = 298;
        while (left > 0 && s.at(left, top) == kBlack) --left;
        ++left;
        // The sample's row: the one red row in the box below its top edge.
        int row = -1;
        for (int yy = top + 1; yy < top + 30 && row < 0; ++yy)
            if (s.at(left + 1, yy) == kRed || s.at(left + 4, yy) == kRed || s.at(left + 7, yy) == kRed) row = yy;
        ASSERT_GE(row, 0) << k.style;
        const int sym = 3 * graphSettings().m_curvePointSize;
        int red = 0, white = 0;
        for (int xx = left + 1; xx < left + 1 + sym; ++xx) (s.at(xx, row) == kRed ? red : white) += 1;
        EXPECT_GT(red, 0) << k.style;
        EXPECT_EQ(white > 0, k.gaps) << k.style << " red " << red << " white " << white;
        EXPECT_NE(s.at(left + 1 + sym, row), kRed) << k.style; // nothing beyond the sample
    }
}
