// Axes drawn alone on images: tick and label sides of every scale style, grid lines, titles
// and the room each style reserves beside the plot.
#include <gtest/gtest.h>

#include <vector>

#include "graph_support.h"
#include "platform/gdi/targets.h"

using namespace gtest_graph;

namespace {

constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);

template <class Base> struct DrawnAxis : AxisProbe<Base>
{
    using Base::Draw;
};

int inked(const QImage& img, CRect r)
{
    int n = 0;
    for (int y = std::max(0, r.top); y < std::min(img.height(), r.bottom); ++y)
        for (int x = std::max(0, r.left); x < std::min(img.width(), r.right); ++x) n += px(img, x, y) != kWhite;
    return n;
}

int countIn(const QImage& img, CRect r, COLORREF c)
{
    int n = 0;
    for (int y = std::max(0, r.top); y < std::min(img.height(), r.bottom); ++y)
        for (int x = std::max(0, r.left); x < std::min(img.width(), r.right); ++x) n += px(img, x, y) == c;
    return n;
}

// Offsets from the axis line, within +-6, of the black pixels across the line at pos.
template <class Axis> std::vector<int> across(const QImage& img, int pos, int line)
{
    std::vector<int> d;
    for (int o = -6; o <= 6; ++o) {
        const int x = Axis::kIsX ? pos : line + o, y = Axis::kIsX ? line + o : pos;
        if (px(img, x, y) == kBlack) d.push_back(o);
    }
    return d;
}

struct XA : DrawnAxis<G_AsseX>
{
    static constexpr bool kIsX = true;
};
struct YA : DrawnAxis<G_AsseY>
{
    static constexpr bool kIsX = false;
};

} // namespace

TEST(AxisStyles, TicksAndLabelSidesOfEveryStyle)
{
    // Tick length 5, tick-to-label gap 2, pen 1: the default settings.
    struct Case
    {
        G_Asse::tipoScala style;
        bool upRight;
        std::vector<int> tick; // black offsets across the line at a tick (+ = down / right)
        int labelSide;         // +1 labels below / right of the line, -1 above / left
    };
    const std::vector<int> in = {-4, -3, -2, -1, 0}, out = {0, 1, 2, 3, 4}, cross = {-1, 0, 1, 2};
    const std::vector<int> none;
    const Case xs[] = {
        {G_Asse::TS_INTERNAL, false, in, -1},    {G_Asse::TS_EXTERNAL, false, out, +1},
        {G_Asse::TS_CROSS_IN, false, cross, -1}, {G_Asse::TS_CROSS_OUT, false, cross, +1},
        {G_Asse::TS_LABELS_ONLY, false, none, +1}, {G_Asse::TS_INTERNAL, true, out, +1},
        {G_Asse::TS_EXTERNAL, true, in, -1},
    };
    for (const Case& k : xs) {
        SCOPED_TRACE(int(k.style) * 10 + k.upRight);
        QImage img(300, 200, QImage::Format_RGB32);
        img.fill(Qt::white);
        XA a;
        a.Format(nullptr, G_Asse::FA_NUMBER, 2, 0, k.style, k.upRight, false);
        CRect plot(40, 40, 240, 140), outer(0, 0, 300, 200);
        ASSERT_TRUE(a.setup(0, 10, 5, 200, 40));
        {
            CImageDC idc(img);
            CDCMeta dc(&idc);
            G_graphText text;
            ASSERT_TRUE(a.Draw(&dc, text, kBlack, &plot, &outer, nullptr, false));
        }
        const int line = k.upRight ? plot.top : plot.bottom;
        // Between ticks only the axis line (not drawn for labels only).
        EXPECT_EQ(across<XA>(img, 60, line), k.style == G_Asse::TS_LABELS_ONLY ? none : std::vector<int>{0});
        EXPECT_EQ(across<XA>(img, 80, line), k.tick); // the tick of the value 2
        // The label of 2 lies L + D (or L/2 + D) beyond the line on its side, nothing on the other.
        const int gap = (k.style == G_Asse::TS_CROSS_IN || k.style == G_Asse::TS_CROSS_OUT) ? 4 : 7;
        const CRect below(70, line + gap, 91, line + gap + 25), above(70, line - gap - 25, 91, line - gap + 1);
        EXPECT_GT(countIn(img, k.labelSide > 0 ? below : above, kBlack), 0);
        EXPECT_EQ(countIn(img, k.labelSide > 0 ? above : below, kBlack), 0);
    }
    const Case ys[] = {
        {G_Asse::TS_INTERNAL, false, out, +1},   {G_Asse::TS_EXTERNAL, false, in, -1},
        {G_Asse::TS_CROSS_IN, false, {-2, -1, 0, 1}, +1}, {G_Asse::TS_CROSS_OUT, false, {-2, -1, 0, 1}, -1},
        {G_Asse::TS_LABELS_ONLY, false, none, -1}, {G_Asse::TS_INTERNAL, true, in, -1},
        {G_Asse::TS_EXTERNAL, true, out, +1},
    };
    for (const Case& k : ys) {
        SCOPED_TRACE(100 + int(k.style) * 10 + k.upRight);
        QImage img(300, 300, QImage::Format_RGB32);
        img.fill(Qt::white);
        YA a;
        a.Format(nullptr, G_Asse::FA_NUMBER, 2, 0, k.style, k.upRight, false);
        CRect plot(100, 40, 200, 240), outer(0, 0, 300, 300);
        ASSERT_TRUE(a.setup(0, 10, 5, 200, 240));
        {
            CImageDC idc(img);
            CDCMeta dc(&idc);
            G_graphText text;
            ASSERT_TRUE(a.Draw(&dc, text, kBlack, &plot, &outer, nullptr, false));
        }
        const int line = k.upRight ? plot.right : plot.left;
        EXPECT_EQ(across<YA>(img, 220, line), k.style == G_Asse::TS_LABELS_ONLY ? none : std::vector<int>{0});
        EXPECT_EQ(across<YA>(img, 160, line), k.tick); // the tick of the value 4
        const int gap = (k.style == G_Asse::TS_CROSS_IN || k.style == G_Asse::TS_CROSS_OUT) ? 4 : 7;
        const CRect right(line + gap, 150, line + gap + 30, 171), left(line - gap - 30, 150, line - gap + 1, 171);
        EXPECT_GT(countIn(img, k.labelSide > 0 ? right : left, kBlack), 0);
        EXPECT_EQ(countIn(img, k.labelSide > 0 ? left : right, kBlack), 0);
    }
}

TEST(AxisStyles, GridLinesAtLabelledTicksOnly)
{
    constexpr COLORREF kGrid = 0xC0C0C0;
    for (const G_Asse::tipoScala style : {G_Asse::TS_EXTERNAL, G_Asse::TS_LABELS_ONLY}) {
        SCOPED_TRACE(int(style));
        QImage img(300, 300, QImage::Format_RGB32);
        img.fill(Qt::white);
        XA x;
        YA y;
        x.Format(nullptr, G_Asse::FA_NUMBER, 2, 0, style, false, false);
        y.Format(nullptr, G_Asse::FA_NUMBER, 2, 0, style, false, false);
        x.Grid(true);
        y.Grid(true);
        CRect plot(100, 40, 200, 240), outer(0, 0, 300, 300);
        ASSERT_TRUE(x.setup(0, 10, 5, 100, 100));
        ASSERT_TRUE(y.setup(0, 10, 5, 200, 240));
        {
            CImageDC idc(img);
            CDCMeta dc(&idc);
            G_graphText text;
            ASSERT_TRUE(x.Draw(&dc, text, kBlack, &plot, &outer, nullptr, false));
            ASSERT_TRUE(y.Draw(&dc, text, kBlack, &plot, &outer, nullptr, false));
        }
        const bool on = style != G_Asse::TS_LABELS_ONLY;
        // Dotted: some grid pixels up the column of x = 4 and along the row of y = 4, not all.
        const int col = countIn(img, CRect(140, 41, 141, 235), kGrid), row = countIn(img, CRect(106, 160, 199, 161), kGrid);
        EXPECT_EQ(col > 0 && col < 194, on) << col;
        EXPECT_EQ(row > 0 && row < 93, on) << row;
        EXPECT_LE(countIn(img, CRect(130, 41, 131, 235), kGrid), 4); // between ticks: the rows only
        // The y axis draws no grid line at its origin, where the x axis runs.
        EXPECT_EQ(countIn(img, CRect(101, 240, 199, 241), kGrid), 0);
    }
}

TEST(AxisTitles, RightHandYAxisTitles)
{
    // Internal on the right: rotated title reading upwards at the labels, above the origin;
    // external on a side with graphs: horizontal title right-aligned to the outer edge, just
    // above the top of the axis.
    for (const G_Asse::tipoScala style : {G_Asse::TS_INTERNAL, G_Asse::TS_EXTERNAL}) {
        SCOPED_TRACE(int(style));
        QImage img(300, 300, QImage::Format_RGB32);
        img.fill(Qt::white);
        YA y;
        y.Format(L"WWWWWW", G_Asse::FA_NUMBER, 2, 0, style, true, false);
        CRect plot(40, 60, 200, 260), outer(0, 0, 280, 300);
        ASSERT_TRUE(y.setup(0, 10, 5, 200, 260));
        {
            CImageDC idc(img);
            CDCMeta dc(&idc);
            G_graphText text;
            ASSERT_TRUE(y.Draw(&dc, text, kBlack, &plot, &outer, nullptr, true));
        }
        EXPECT_EQ(countIn(img, CRect(280, 0, 300, 300), kBlack), 0);
        const int width = [] {
            QImage probe(10, 10, QImage::Format_RGB32);
            CImageDC idc(probe);
            CDCMeta dc(&idc);
            G_graphText text;
            CFontEx font(&dc, text);
            font.Select(&dc);
            const int w = dc.GetTextExtent(CString(L"WWWWWW")).cx;
            font.Deselect(&dc);
            return w;
        }();
        if (style == G_Asse::TS_EXTERNAL) {
            // Right-aligned to the outer edge, its bottom at the top of the axis.
            EXPECT_GT(inked(img, CRect(280 - width, 40, 280, 60)), 30);
            EXPECT_EQ(inked(img, CRect(0, 0, 280 - width - 1, 50)), 0);
            EXPECT_EQ(inked(img, CRect(204, 0, 300, 40)), 0);
        } else {
            EXPECT_EQ(inked(img, CRect(0, 0, 300, 50)), 0);
            // Reading upwards from just above the origin, left of the labels' right edge.
            EXPECT_GT(inked(img, CRect(170, 259 - width, 193, 259)), 30);
            EXPECT_EQ(inked(img, CRect(193, 259 - width, 200, 259)), 0);
            // Labels start above the title: the ticks of 0 and 2 (and all below the title's
            // top) stay unmarked, so no label text is left of the title.
            EXPECT_EQ(inked(img, CRect(150, 259 - width, 170, 270)), 0);
            EXPECT_EQ(countIn(img, CRect(196, 259 - width, 200, 270), kBlack), 0);
            EXPECT_GT(countIn(img, CRect(196, 40, 200, 259 - width), kBlack), 0);
        }
    }
}

TEST(AxisTitles, RotatedTitleLongerThanTheAxisKeepsTheTopLabel)
{
    QImage img(300, 300, QImage::Format_RGB32);
    img.fill(Qt::white);
    YA y;
    y.Format(L"a rotated title far longer than its short axis", G_Asse::FA_NUMBER, 2, 0, G_Asse::TS_INTERNAL, true,
             false);
    CRect plot(40, 200, 200, 260), outer(0, 0, 300, 300);
    ASSERT_TRUE(y.setup(0, 10, 2, 60, 260));
    bool drawn = false;
    {
        CImageDC idc(img);
        CDCMeta dc(&idc);
        G_graphText text;
        drawn = y.Draw(&dc, text, kBlack, &plot, &outer, nullptr, true);
    }
    EXPECT_TRUE(drawn);
    EXPECT_EQ(across<YA>(img, 200, 200), std::vector<int>({-4, -3, -2, -1, 0})); // the top tick, 10
    EXPECT_EQ(across<YA>(img, 230, 200), std::vector<int>({0}));
}

TEST(AxisRoom, MarginsOfEveryStyle)
{
    // L = 5, D = 2, P = 1; x needs grow by the text height, y needs by the label characters.
    QImage probe(10, 10, QImage::Format_RGB32);
    CImageDC idc(probe);
    CDCMeta dc(&idc);
    G_graphText text;
    CFontEx font(&dc, text);
    const int h = font.Metrics().tmHeight, avg = font.Metrics().tmAveCharWidth;
    struct Case
    {
        G_Asse::tipoScala style;
        bool upRight;
        int x, y; // x: bottom (top when up/right) margin; y: left (right) margin
    };
    const Case cases[] = {
        {G_Asse::TS_INTERNAL, false, 1, 1},          {G_Asse::TS_INTERNAL, true, 0, 1},
        {G_Asse::TS_EXTERNAL, false, 8 + h, 8 + 3 * avg}, {G_Asse::TS_EXTERNAL, true, 8 + h, 8 + 3 * avg},
        {G_Asse::TS_CROSS_IN, false, 3, 3},          {G_Asse::TS_CROSS_OUT, false, 5 + h, 5 + 3 * avg},
        {G_Asse::TS_LABELS_ONLY, false, 8 + h, 8 + 3 * avg},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(int(k.style) * 10 + k.upRight);
        XA x;
        YA y;
        // Two digits and a negative minimum: three characters.
        x.Format(nullptr, G_Asse::FA_NUMBER, 2, 0, k.style, k.upRight, false);
        y.Format(L"a title longer than the labels", G_Asse::FA_NUMBER, 2, 0, k.style, k.upRight, false);
        y.setup(-10, 10, 4, 100, 100);
        CRect m(0, 0, 0, 0);
        x.riserva_spazio_assi(&dc, font, &m, nullptr, false);
        EXPECT_EQ(k.upRight ? m.top : m.bottom, k.x);
        EXPECT_EQ(k.upRight ? m.bottom : m.top, 0);
        m.top = 0;
        y.riserva_spazio_assi(&dc, font, &m, nullptr, true);
        EXPECT_EQ(k.upRight ? m.right : m.left, k.y);
        EXPECT_EQ(k.upRight ? m.left : m.right, 0);
        EXPECT_EQ(m.top, h); // room for the title above, with or without one
        // Margins only grow.
        CRect wide(500, 500, 500, 500);
        y.riserva_spazio_assi(&dc, font, &wide, nullptr, true);
        EXPECT_EQ(wide, CRect(500, 500, 500, 500));
    }
    // A side without graphs makes room for the title's characters too.
    YA lone;
    lone.Format(L"twelve chars", G_Asse::FA_NUMBER, 2, 0, G_Asse::TS_EXTERNAL, false, false);
    CRect m(0, 0, 0, 0);
    lone.riserva_spazio_assi(&dc, font, &m, nullptr, false);
    EXPECT_EQ(m.left, 8 + 12 * avg);
}

TEST(AxisTitles, XAxisTitleEnds)
{
    // External: the title ends at the right end of the axis, on the labels' line, and the
    // last labels give way to it. Internal: the title starts ScaleX(2) right of the origin
    // and the labels start beyond twice its width.
    for (const G_Asse::tipoScala style : {G_Asse::TS_EXTERNAL, G_Asse::TS_INTERNAL}) {
        SCOPED_TRACE(int(style));
        QImage img(300, 200, QImage::Format_RGB32);
        img.fill(Qt::white);
        XA x;
        x.Format(L"WW", G_Asse::FA_NUMBER, 2, 0, style, false, false);
        CRect plot(40, 40, 240, 140), outer(0, 0, 300, 200);
        ASSERT_TRUE(x.setup(0, 10, 10, 200, 40));
        int titleW = 0;
        {
            CImageDC idc(img);
            CDCMeta dc(&idc);
            G_graphText text;
            {
                CFontEx font(&dc, text);
                font.Select(&dc);
                titleW = dc.GetTextExtent(CString(L"WW")).cx;
                font.Deselect(&dc);
            }
            ASSERT_TRUE(x.Draw(&dc, text, kBlack, &plot, &outer, nullptr, false));
        }
        ASSERT_GT(titleW, 10);
        // NiceCeil(10 / 10) = 2: ticks every 40 px.
        const bool external = style == G_Asse::TS_EXTERNAL;
        if (external) {
            EXPECT_GT(inked(img, CRect(240 - titleW, 147, 240, 170)), 20);
            EXPECT_EQ(inked(img, CRect(240, 147, 300, 170)), 0);
            // The label of 10 at x = 240 would overlap the title: the walk stops before it.
            EXPECT_EQ(across<XA>(img, 240, 140), std::vector<int>({}));
            EXPECT_EQ(across<XA>(img, 200, 140), std::vector<int>({0, 1, 2, 3, 4}));
        } else {
            EXPECT_GT(inked(img, CRect(42, 110, 42 + titleW, 133)), 20);
            EXPECT_EQ(inked(img, CRect(0, 110, 42, 133)), 0);
            // Ticks are drawn from the origin, labels only from origin + 2 x title + 2.
            ASSERT_LT(40 + 2 * titleW + 2, 120);
            ASSERT_GT(40 + 2 * titleW + 2, 80);
            EXPECT_EQ(across<XA>(img, 80, 140), std::vector<int>({-4, -3, -2, -1, 0}));
            EXPECT_EQ(inked(img, CRect(42 + titleW + 1, 110, 110, 133)), 0); // no label at 80
            EXPECT_GT(inked(img, CRect(110, 110, 131, 133)), 0);             // the label at 120
        }
    }
}

namespace {

// Values of the marked ticks of a y axis drawn alone, read back from the tick pixels.
std::vector<double> markedTicks(double min, double max, double step, int n, int decimals)
{
    QImage img(200, 260, QImage::Format_RGB32);
    img.fill(Qt::white);
    YA y;
    y.Format(nullptr, G_Asse::FA_NUMBER, 5, decimals, G_Asse::TS_EXTERNAL, false, false);
    y.Range(min, max, step);
    CRect plot(100, 20, 180, 220), outer(0, 0, 200, 260);
    EXPECT_TRUE(y.setup(min, max, n, 200, 220));
    {
        CImageDC idc(img);
        CDCMeta dc(&idc);
        G_graphText text;
        EXPECT_TRUE(y.Draw(&dc, text, kBlack, &plot, &outer, nullptr, true));
    }
    std::vector<double> ticks;
    for (int row = 230; row >= 10; --row)
        if (px(img, 97, row) == kBlack) ticks.push_back(y.Min() + (220 - row) * y.step() / y.LarghTacca());
    return ticks;
}

} // namespace

// A label stands where its value is: when the decimals cannot show the step, only the ticks
// whose label reads as their value are labelled and marked; else the repeat rule stays.
TEST(AxisLabels, LabelsStandWhereTheirValueIs)
{
    struct Case
    {
        double min, max, step;
        int n, decimals;
        std::vector<double> marked;
    };
    const Case cases[] = {
        {0, 2, 0, 10, 0, {0, 1, 2}},             // step 0.2: not "1" at 0.6 and "2" at 1.6
        {-1, 1, 0, 10, 0, {-1, 0, 1}},
        {0, 1, 0.25, 4, 1, {0, 0.5, 1}},         // "0.3" would stand at 0.25
        {0, 10, 0, 5, 0, {0, 2, 4, 6, 8, 10}},   // a step the labels show: every tick
        {0, 1, 0, 10, 1, {0, 0.2, 0.4, 0.6, 0.8, 1}}, // step 0.2 with one decimal: every tick
        // No tick is what a label would say: the repeat rule still labels the scale.
        {0.3, 1.3, 0.2, 5, 0, {0.3, 0.5}},
    };
    for (const Case& c : cases) {
        const std::vector<double> got = markedTicks(c.min, c.max, c.step, c.n, c.decimals);
        std::string all;
        for (double v : got) all += " " + std::to_string(v);
        ASSERT_EQ(got.size(), c.marked.size()) << c.min << ".." << c.max << " decimals " << c.decimals << ":" << all;
        for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.marked[i], 1e-9) << c.min << ".." << c.max;
    }
}

// Digit and decimal counts that make no sense, ranges the step can hardly divide and targets
// far larger than the device: the scale keeps a bounded number of ticks (and so of labels),
// every label is counted at least one character wide, and the drawing runs to its end.
TEST(AxisRoom, DegenerateFormatsKeepTheTickCountBounded)
{
    struct Case { int digits, decimals; double min, max; int size; };
    const Case cases[] = {
        {-5, -3, 0, 1, 10000000},          {-100, -100, 0, 1e-300, 10000000}, {-2000000000, 0, 0, 1, 100000},
        {0, 0, 1e300, 1.0000001e300, 100000}, {-1, -1, -1e-300, 1e-300, 10000000}, {1000000, 1000000, 0, 1, 100000},
        {-1000, 20, 0, 1e-5, 10000000},    {2000000000, 2000000000, -1, 1, 1920},
    };
    QImage img(200, 150, QImage::Format_RGB32);
    for (const Case& c : cases) {
        img.fill(Qt::white);
        G_Chart chart(G_Chart::SL_NONE, 1, kBlack, kWhite);
        G_Graph g;
        for (G_Asse* a : {static_cast<G_Asse*>(g.AsseX()), static_cast<G_Asse*>(g.AsseY())}) {
            a->Format(L"t", G_Asse::FA_NUMBER, c.digits, c.decimals, G_Asse::TS_EXTERNAL, false, false);
            a->Autoscale(false, false);
            a->Range(c.min, c.max, 0);
            a->Grid(true);
        }
        chart.Attach(&g, false);
        CImageDC dc(img);
        CRect r(0, 0, c.size, c.size);
        chart.Draw(&dc, &r);
        EXPECT_LE(g.AsseX()->NumTacche(), G_Asse::kMaxTacche) << c.digits << " " << c.size;
        EXPECT_LE(g.AsseY()->NumTacche(), G_Asse::kMaxTacche) << c.digits << " " << c.size;
        EXPECT_EQ(px(img, 0, 0), kBlack); // the frame: the drawing ran to its end
        AxisX probe;
        probe.Format(nullptr, G_Asse::FA_NUMBER, c.digits, c.decimals, G_Asse::TS_EXTERNAL, false, false);
        EXPECT_GE(probe.get_label_length(nullptr), 1);
        EXPECT_LE(probe.get_label_length(nullptr), G_Asse::kMaxLabelChars);
    }
}

// A format or scale style word outside the named ones (a number from a profile file cast to
// the enumeration) draws as the default number scale with external ticks; an unknown format
// drew no labels, so no curve, and reading either was undefined.
TEST(AxisStyles, UnknownFormatsAndStylesDrawAsTheDefault)
{
    auto drawn = [](int format, int style) {
        QImage img(300, 200, QImage::Format_RGB32);
        img.fill(Qt::white);
        G_Chart chart(G_Chart::SL_NONE, 0, kBlack, kWhite);
        G_Graph g;
        G_Curve curve(L"c", CRV_SOLID, RGB(255, 0, 0), 1);
        const double x[] = {1, 5, 9}, y[] = {2, 8, 3};
        curve.SetData(3, x, y);
        g.Attach(&curve, false);
        chart.Attach(&g, false);
        for (G_Asse* a : {static_cast<G_Asse*>(g.AsseX()), static_cast<G_Asse*>(g.AsseY())})
            a->Format(L"t", G_Asse::formatoAsse(format), 5, 1, G_Asse::tipoScala(style), false, false);
        CImageDC dc(img);
        CRect r(0, 0, 300, 200);
        chart.Draw(&dc, &r);
        return img;
    };
    const QImage expected = drawn(G_Asse::FA_NUMBER, G_Asse::TS_EXTERNAL);
    struct Case { int format, style; };
    for (const Case c : {Case{99, G_Asse::TS_EXTERNAL}, Case{-1, G_Asse::TS_EXTERNAL}, Case{G_Asse::FA_NUMBER, 9},
                         Case{G_Asse::FA_NUMBER, -3}, Case{1 << 20, 1 << 20}})
        EXPECT_TRUE(drawn(c.format, c.style) == expected) << c.format << " " << c.style;
}
