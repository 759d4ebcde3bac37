// The result gauge on a device: sizes, layout, colours, hit areas, clicks and scaling.
#include <limits>

#include <QCoreApplication>
#include <QPdfWriter>

#include "gauge_fixture.h"
#include "platform/gdi/targets.h"
#include "platform/textutil.h"
#include "resgauge_probe.h"
#include "platform/ui/wnd.h"
#include "support/temp_dir.h"

namespace {

using gauge_test::anyPixel;
using gauge_test::countPixels;
using gauge_test::pixel;
using gauge_test::whiteImage;

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

// Shares one gauge with three adjoining ranges, 0 to 30, among the drawing tests. The tests paint
// it into a QImage and then read the boxes through the probe, so a draw (or a GetSize, for the
// cell width) has to come before the layout is looked at.
class ResGaugeDraw : public gauge_test::SettingsTest
{
protected:
    // The base set-up runs first. The ranges are equally wide, which keeps positions easy to work
    // out: 15 lies half way into Mild, whose colour is RGB(255, 127, 0).
    void SetUp() override
    {
        SettingsTest::SetUp();
        g.SetTitle(L"FEV1");
        g.SetUnimis(L"l");
        g.AddStatement(L"Normal", 0.0, 10.0, RANK_COLOR_GREEN, RNG_STRING_BOTH);
        g.AddStatement(L"Mild", 10.0, 20.0, RANK_COLOR_ORANGE, RNG_STRING_BOTH);
        g.AddStatement(L"Severe", 20.0, 30.0, RANK_COLOR_RED, RNG_STRING_BOTH);
    }
    // The whole image is the room. It is not cleared here, so a second draw into the same image
    // paints over the first, and the probe then describes the latest layout.
    CSize draw(QImage& img, bool mono = false)
    {
        CImageDC dc(img);
        const CRect rc(0, 0, img.width(), img.height());
        return g.Draw(&dc, &rc, mono);
    }
    // A pixel of the bar's fill, left of the value label.
    COLORREF barFill(const QImage& img) { return pixel(img, p.bar().left + 3, p.bar().top + p.bar().Height() / 2); }
    // Measures text the way the expected sizes need it, on a throwaway context. The font is
    // deselected before it goes out of scope, because a GDI font must not be destroyed while a
    // context still holds it.
    CSize textExtent(const CString& text, int size, DWORD attr)
    {
        QImage img = whiteImage(10, 10);
        CImageDC dc(img);
        CFontEx f;
        f.Create(&dc, L"Tahoma", size, attr);
        f.Select(&dc);
        const CSize e = dc.GetTextExtent(text);
        f.Deselect(&dc);
        return e;
    }

    CResultGauge g;
    // Built from g, so it has to stay declared after it: members are initialised in the order of
    // their declaration.
    ResultGaugeProbe p{g};
};

TEST_F(ResGaugeDraw, FixedWidthSharesItAmongTheRanges)
{
    // A fourth range makes the share come out even: 300 / 4 = 75.
    g.AddStatement(L"Worst", 30.0, 40.0, RANK_COLOR_RED, RNG_STRING_BOTH);
    QImage img = whiteImage(600, 200);
    CImageDC dc(img);
    CRect rc(0, 0, 600, 200);
    const CSize natural = g.GetSize(&dc, &rc);
    // The fixed width has to exceed the natural one, otherwise the natural width would win and the
    // next checks would prove nothing.
    ASSERT_LT(natural.cx, 300);
    g.SetWidth(300, false);
    const CSize fixed = g.GetSize(&dc, &rc);
    EXPECT_EQ(fixed, CSize(300, natural.cy));
    EXPECT_EQ(p.stmntWidth(), 75);

    g.SetWidth(natural.cx - 40, false); // the natural width wins
    EXPECT_EQ(g.GetSize(&dc, &rc), natural);
    // Integer division drops the closing pen line: four cells of 60 and a pen of 1 give 241, and
    // 241 / 4 is 60 again.
    EXPECT_EQ(p.stmntWidth(), natural.cx / 4);

    g.ResetStatements(); // no ranges to share a fixed width: an empty size
    EXPECT_EQ(g.GetSize(&dc, &rc), CSize(0, 0));
}

// Rebuilds the expected size box by box from measured texts, spacing I, pen P and target width T,
// then compares it with GetSize. A change to any padding in the layout has to be repeated in these
// sums.
TEST_F(ResGaugeDraw, NaturalSizeAddsUpFromTheTextExtents)
{
    // The bar takes the full line height of the measured value's font, not the extent of one text,
    // hence the font metrics.
    const int measuredHeight = [] {
        QImage img = whiteImage(10, 10);
        CImageDC dc(img);
        CFontEx f;
        f.Create(&dc, L"Tahoma", 12, GTXT_BOLD);
        return int(f.Metrics().tmHeight);
    }();
    const CString names[] = {L"Normal", L"Mild", L"Severe"};
    const CString limits[] = {L"0.0 - 10.0", L"10.0 - 20.0", L"20.0 - 30.0"};
    struct Case
    {
        bool row; // rank, statement and target
        int I, P;
        bool values;
    };
    // The cases cover the default spacing with a full row, wider spacing and pen without the
    // limits line, and a gauge whose row is empty.
    for (const Case c : {Case{true, 2, 1, true}, Case{true, 3, 3, false}, Case{false, 2, 1, true}}) {
        graphSettings() = GraphSettings{};
        graphSettings().m_resInterleave = c.I;
        graphSettings().m_resPenSize = c.P;
        graphSettings().m_resShowStmntValues = c.values;
        const int T = graphSettings().m_resTargetWidth;
        // Precision goes first because a range's text is built when the range is added. The ranges
        // from SetUp were added before it, so they are replaced below.
        g.SetPrecision(1);
        g.ResetStatements();
        for (int i = 0; i < 3; ++i) g.AddStatement(names[i].c_str(), i * 10.0, i * 10.0 + 10.0, RANK_COLOR_RED, RNG_STRING_BOTH);
        g.SetAddStmnt(c.row ? L"Obstruction" : L"");
        g.HasRank(c.row);
        g.SetValue(12.0, 2);
        // A target of zero switches the target off, which empties its part of the row.
        g.SetTarget(c.row ? 25.0 : 0.0);
        QImage img = whiteImage(10, 10);
        CImageDC dc(img);
        CRect room(0, 0, 1000, 1000);
        const CSize size = g.GetSize(&dc, &room);

        const CSize E = textExtent(L"FEV1 (l)", 10, GTXT_BOLD);
        const CSize A = c.row ? textExtent(L"Obstruction", 8, GTXT_BOLD) : CSize();
        const CSize R = textExtent(c.row ? L"Rank 2" : L"", 8, 0);
        const CSize G = c.row ? textExtent(L"Target 25.0", 8, 0) : CSize();
        // The target box holds its text plus the marker sample of width T, with a gap before,
        // between and after. Without a target it takes no room at all.
        const int GW = c.row ? G.cx + 3 * c.I + c.P + T : 0;
        // The wider of the title and the row decides so far. With I = 2 and P = 1 the title's text
        // gains 6 pixels, the rank's 6 and the statement's 5.
        int W = std::max(E.cx + 2 * c.I + 2 * c.P, (R.cx + 2 * c.I + 2 * c.P) + GW + (A.cx + 2 * c.I + c.P));
        const int row = std::max({A.cy, R.cy, G.cy});
        // With I = 2 and P = 1, the title adds 6 pixels of padding, the row 5 and the bar 4, so 15
        // come on top of the three text heights.
        int H = E.cy + 2 * c.I + 2 * c.P + row + 2 * c.I + c.P + c.I + measuredHeight + c.I;
        int S = 0;
        CSize last;
        for (const CString& n : names) {
            last = textExtent(n, 8, 0);
            // The widest text sets one width for all cells, since the ranges share the bar
            // equally.
            S = std::max(S, int(last.cx) + 2 * c.I + c.P);
        }
        H += last.cy + 2 * c.I + 2 * c.P;
        // Hidden limits must count neither in the height nor in the cell width, although they are
        // usually wider than the names.
        if (c.values) {
            for (const CString& l : limits) {
                last = textExtent(l, 8, 0);
                S = std::max(S, int(last.cx) + 2 * c.I + c.P);
            }
            H += last.cy + 2 * c.I + c.P;
        }
        // Each cell brings one pen line, and the last P closes the right edge: three cells of 60
        // with a pen of 1 need 181.
        W = std::max(W, 3 * S + c.P);
        EXPECT_EQ(size, CSize(W, H)) << c.row << " " << c.I << " " << c.P << " " << c.values;
        // The cell width is expected to be S whichever term decided W; a long title does not
        // stretch the cells.
        EXPECT_EQ(p.stmntWidth(), S);
        EXPECT_EQ(p.rowHeight(), row);
    }
}

TEST_F(ResGaugeDraw, NoRangesDrawNothing)
{
    g.ResetStatements();
    QImage img = whiteImage(300, 150);
    EXPECT_EQ(draw(img), CSize(0, 0));
    // Comparing the whole image shows that not a single pixel was painted, which the empty size
    // alone would not tell.
    EXPECT_EQ(img, whiteImage(300, 150));
}

TEST_F(ResGaugeDraw, LayoutFitsTheReturnedSize)
{
    // Statement, rank and target are all switched on so that each box of the row has a place of
    // its own.
    g.SetAddStmnt(L"Obstruction");
    g.HasRank(true);
    g.SetValue(15.0, 2);
    g.SetTarget(25.0);
    QImage img = whiteImage(500, 250);
    const CSize size = draw(img);
    ASSERT_GT(size.cx, 0);
    // Pen 1, interleave 2: the rectangle moves by (0, 0) and every box lies inside the size.
    EXPECT_EQ(p.title().left, 0);
    EXPECT_EQ(p.title().top, 0);
    // The last pixel column of the size belongs to the closing pen line, so the box itself is one
    // narrower.
    EXPECT_EQ(p.title().Width(), size.cx - 1);
    EXPECT_LE(p.stmntValues().bottom, size.cy);
    // The row: rank box at the left, target box at the right, the statement between.
    EXPECT_EQ(p.rank().left, p.title().left);
    // Neighbours share an edge, so one line separates them instead of two.
    EXPECT_EQ(p.addStmnt().left, p.rank().right);
    EXPECT_EQ(p.addStmnt().right, p.target().left);
    EXPECT_EQ(p.target().right, p.title().right);
    // Also proves the row did not collapse: a collapsed rank box equals the title and would start
    // at its top.
    EXPECT_EQ(p.rank().top, p.title().bottom);
    EXPECT_GT(p.rank().Width(), 0);
    // Below: bar, names, limits, each a full-width box under the previous one.
    EXPECT_EQ(p.bar().top, p.addStmnt().bottom + 2);
    // The interleave of 2 sits above and below the bar, while the limits follow the names without
    // a gap.
    EXPECT_EQ(p.stmnts().top, p.bar().bottom + 2);
    EXPECT_EQ(p.stmntValues().top, p.stmnts().bottom);
    EXPECT_EQ(p.stmnts().right, p.title().right);
    // The rank box is filled with the value's range colour only when the bar is not.
    EXPECT_FALSE(anyPixel(img, p.rank(), RGB(255, 127, 0)));
}

// With no rank, statement or target, the three boxes take the title's rectangle instead of an
// empty one, and the bar moves up to the title.
TEST_F(ResGaugeDraw, EmptyRowCollapsesIntoALineUnderTheTitle)
{
    QImage img = whiteImage(400, 200);
    draw(img);
    EXPECT_EQ(p.rank(), p.title());
    EXPECT_EQ(p.addStmnt(), p.title());
    EXPECT_EQ(p.target(), p.title());
    EXPECT_EQ(p.bar().top, p.title().bottom + 2);
    // A strip one pixel high along the title's lower edge. Finding as many black pixels as it is
    // wide means the line has no break.
    const CRect line(p.title().left, p.title().bottom, p.title().right, p.title().bottom + 1);
    EXPECT_EQ(countPixels(img, line, kBlack), line.Width());

    g.SetAddStmnt(L"x"); // any content brings the row back
    QImage again = whiteImage(400, 200);
    draw(again);
    EXPECT_EQ(p.addStmnt().top, p.title().bottom);
    EXPECT_GT(p.addStmnt().Height(), 0);
}

TEST_F(ResGaugeDraw, BarColours)
{
    // 15 lies in the second range, and the bar is long enough there for barFill to sample it clear
    // of the label.
    g.SetValue(15.0, 0);
    QImage img = whiteImage(400, 200);
    draw(img);
    EXPECT_EQ(barFill(img), RGB(255, 127, 0)); // automatic: the range's colour

    // The same image is reused, so the new fill also has to cover the old one completely.
    graphSettings().m_resAutoBarColor = false;
    g.HasRank(true);
    draw(img);
    // COLORREF keeps red in the lowest byte and blue in the third, so 0xFF0000 is blue.
    EXPECT_EQ(barFill(img), RGB(0, 0, 255)); // "ResGauge Bar Color" 0xFF0000
    // Now the rank box shows the range's colour instead.
    EXPECT_TRUE(anyPixel(img, p.rank(), RGB(255, 127, 0)));
    g.HasRank(false);

    // A range without a colour takes the configured bar colour also when automatic.
    graphSettings().m_resAutoBarColor = true;
    graphSettings().m_resBarColor = RGB(10, 200, 30);
    // One range from 0 to 30 leaves the value of 15 half way along the bar, so the sampled pixel
    // is still inside the fill.
    g.ResetStatements();
    g.AddStatement(L"Plain", 0.0, 30.0, RANK_COLOR_NONE, RNG_STRING_BOTH);
    draw(img);
    EXPECT_EQ(barFill(img), RGB(10, 200, 30));

    // A fresh image, because coloured pixels left from the earlier draws would upset the count
    // below.
    QImage mono = whiteImage(400, 200);
    draw(mono, true);
    // Ten pixels wide and kept off the bar's border, so that just the fill is counted and the
    // label's smoothed text stays out.
    const CRect inner(p.bar().left + 2, p.bar().top + 2, p.bar().left + 12, p.bar().bottom - 2);
    const int black = countPixels(mono, inner, kBlack);
    EXPECT_GT(black, 0); // hatched
    // Black and white together make up the whole area, which leaves no pixel for any other colour.
    EXPECT_EQ(black + countPixels(mono, inner, kWhite), inner.Width() * inner.Height());
}

TEST_F(ResGaugeDraw, ValueLabelAndHitArea)
{
    g.SetPrecision(1);
    g.SetValue(5.0, 0);
    QImage img = whiteImage(400, 200);
    draw(img);
    // Taken from the settings so that the expected label width follows the font the gauge really
    // uses.
    const int measured = graphSettings().m_resMeasuredFont.size;
    const CSize e5 = textExtent(L"5.0", measured, GTXT_BOLD);
    const int end5 = p.bar_x(5.0);
    // The value's area starts at the bar's end and covers the label beside it: a text 20 wide
    // gives 23 pixels. It reaches one pixel below the bar.
    EXPECT_EQ(p.sensible(0), CRect(end5, p.bar().top, end5 + 2 + 1 + e5.cx, p.bar().top + 1 + p.bar().Height()));
    CPoint inside(end5 + 1, p.bar().top + 1);
    EXPECT_TRUE(g.IsSensibleArea(inside, false));
    // The right edge is not part of the area, as is usual for a CRect.
    CPoint right(p.sensible(0).right, p.bar().top + 1);
    EXPECT_FALSE(g.IsSensibleArea(right, false));
    EXPECT_FALSE(g.IsSensibleArea(inside, true)); // no target drawn

    // Near the right end the label goes inside the bar, right-aligned.
    g.SetValue(29.9, 0);
    draw(img);
    const CSize e = textExtent(L"29.9", measured, GTXT_BOLD);
    const int x = p.bar().right - 2;
    EXPECT_EQ(p.sensible(0).left, p.bar_x(29.9));
    // Here the area runs from the bar's end to half a label width past the text's right edge.
    EXPECT_EQ(p.sensible(0).right, x + 1 + e.cx / 2);
    // Black text must appear left of x and none right of x + 2, which pins down the right
    // alignment without depending on glyph shapes.
    EXPECT_TRUE(anyPixel(img, CRect(x - e.cx, p.bar().top, x, p.bar().bottom), kBlack));
    EXPECT_FALSE(anyPixel(img, CRect(x + 2, p.bar().top, p.bar().right, p.bar().bottom), kBlack));
}

TEST_F(ResGaugeDraw, TargetMarkerAndItsHitArea)
{
    g.SetTarget(25.0);
    // A low value keeps the bar's own fill well away from the marker at 25.
    g.SetValue(5.0, 0);
    QImage img = whiteImage(400, 200);
    draw(img);
    const int x = p.bar_x(25.0);
    // The marker's area is four pixels wide, two on each side of the target's position, and as
    // high as the bar.
    EXPECT_EQ(p.sensible(1), CRect(x - 2, p.bar().top, x + 2, p.bar().bottom));
    CPoint on(x, p.bar().top + 2);
    EXPECT_TRUE(g.IsSensibleArea(on, true));
    // Automatic bar colour on: the marker takes "ResGauge Bar Color".
    EXPECT_EQ(pixel(img, x - 2, p.bar().top + 2), RGB(0, 0, 255));
    EXPECT_GT(p.target().Width(), 0);
}

TEST_F(ResGaugeDraw, ClickSetsTheValueAndRedrawsOnlyTheBar)
{
    g.SetPrecision(1);
    g.SetValue(5.0, 0);
    QImage img = whiteImage(400, 200);
    draw(img);
    const int S = p.stmntWidth();
    // S is a divisor in the expected values below.
    ASSERT_GT(S, 0);
    // Marks outside the bar survive the click.
    img.setPixel(p.title().left + 3, p.title().top + 3, qRgb(255, 0, 255));
    img.setPixel(p.stmnts().left + 3, p.stmnts().top + 3, qRgb(255, 0, 255));
    // Kept now, since the click moves the bar's end.
    const int oldEnd = p.bar_x(5.0);

    // The quarter is cut to whole pixels. With S = 62 it is 15, so the value becomes 10 + 10 * 15
    // / 62 = 12.42, rounded to 12.4.
    CPoint click(p.stmnts().left + S + S / 4, p.bar().top - 30); // y is not looked at
    {
        // The context ends with the block, before pixels are read from the image.
        CImageDC dc(img);
        g.SetValueFromPoint(&dc, click, false);
    }
    const double expected = utlRound(10.0 + 10.0 * (S / 4) / S, 1);
    EXPECT_DOUBLE_EQ(g.GetValue(false), expected);
    EXPECT_NEAR(expected, 12.5, 0.1);
    EXPECT_EQ(pixel(img, p.title().left + 3, p.title().top + 3), RGB(255, 0, 255));
    EXPECT_EQ(pixel(img, p.stmnts().left + 3, p.stmnts().top + 3), RGB(255, 0, 255));
    const int newEnd = p.bar_x(g.GetValue(false));
    EXPECT_GT(newEnd, oldEnd);
    // Half way between the old and the new end was outside the bar before the click, so the
    // range's colour there proves the repaint.
    EXPECT_EQ(pixel(img, (oldEnd + newEnd) / 2, p.bar().top + p.bar().Height() / 2), RGB(255, 127, 0));

    // The target is set the same way, without switching the marker on.
    {
        CImageDC dc(img);
        // Half way into the third range: with S = 62 that is 20 + 10 * 31 / 62 = 25.
        CPoint last(p.stmnts().left + 2 * S + S / 2, 0);
        g.SetValueFromPoint(&dc, last, true);
    }
    EXPECT_DOUBLE_EQ(g.GetValue(true), utlRound(20.0 + 10.0 * (S / 2) / S, 1));
    EXPECT_FALSE(p.hasTarget());

    // Outside the cells, or while busy: nothing.
    CImageDC dc(img);
    CPoint outside(p.stmnts().left + 3 * S + 5, 0);
    g.SetValueFromPoint(&dc, outside, false);
    EXPECT_DOUBLE_EQ(g.GetValue(false), expected);
    // A click while busy is dropped, not kept for later. The same point works as soon as the flag
    // is cleared.
    p.busy() = true;
    CPoint first(p.stmnts().left + 1, 0);
    g.SetValueFromPoint(&dc, first, false);
    EXPECT_DOUBLE_EQ(g.GetValue(false), expected);
    p.busy() = false;
    g.SetValueFromPoint(&dc, first, false);
    // One pixel into the first cell is 10 / S, for instance 0.16 for S = 62, which rounds to 0.2.
    EXPECT_LT(g.GetValue(false), 1.0);
}

TEST_F(ResGaugeDraw, ClickAQuarterIntoTheSecondRangeMovesBarAndTarget)
{
    g.SetPrecision(1);
    g.SetWidth(360, false); // segments of 120: a quarter is 30 pixels
    g.SetValue(5.0, 0);
    g.SetTarget(25.0);
    QImage img = whiteImage(400, 200);
    draw(img);
    // The positions below rely on cells of 120; a natural width above 360 would have won over the
    // fixed one.
    ASSERT_EQ(p.stmntWidth(), 120);
    const int oldMarker = p.bar_x(25.0);
    ASSERT_EQ(pixel(img, oldMarker - 2, p.bar().top + 2), RGB(0, 0, 255));
    // QImage copies on write, so this keeps the picture from before both clicks while img goes on
    // changing.
    const QImage before = img;

    CPoint quarter(p.stmnts().left + 120 + 30, p.stmnts().top + 2);
    {
        CImageDC dc(img);
        g.SetValueFromPoint(&dc, quarter, false);
    }
    // Exact this time: 10 + 10 * 30 / 120 = 12.5.
    EXPECT_DOUBLE_EQ(g.GetValue(false), 12.5);
    EXPECT_EQ(barFill(img), RGB(255, 127, 0)); // the second range's colour
    EXPECT_EQ(pixel(img, oldMarker - 2, p.bar().top + 2), RGB(0, 0, 255)); // the target redrawn

    // The target, a quarter into the first range: the old marker is gone, the new one drawn.
    CPoint first(p.stmnts().left + 30, p.stmnts().top + 2);
    {
        CImageDC dc(img);
        g.SetValueFromPoint(&dc, first, true);
    }
    EXPECT_DOUBLE_EQ(g.GetValue(true), 2.5);
    const int newMarker = p.bar_x(2.5);
    EXPECT_EQ(newMarker, p.bar().left + 30);
    // The bar ends at 12.5 and does not reach the old position, so whatever blue remained there
    // would be a leftover marker.
    EXPECT_NE(pixel(img, oldMarker - 2, p.bar().top + 2), RGB(0, 0, 255));
    EXPECT_EQ(pixel(img, newMarker - 2, p.bar().top + 2), RGB(0, 0, 255));
    // Nothing changed outside the widened bar and the target box (its text is the new target).
    CRect bar = p.bar();
    // Together with the next line this allows one pixel at each side, two above and four below the
    // bar.
    bar.InflateRect(1, 2);
    bar.bottom += 2;
    // Setting the target also changes the text in this box, so its pixels may differ, border
    // included.
    CRect box = p.target();
    box.InflateRect(1, 1);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (!bar.PtInRect(CPoint(x, y)) && !box.PtInRect(CPoint(x, y))) {
                // ASSERT leaves the test at the first differing pixel instead of reporting
                // thousands of them.
                ASSERT_EQ(img.pixel(x, y), before.pixel(x, y)) << x << "," << y;
            }
}

// GetSize itself does the scaling here and writes the result into the shared settings. The room is
// so large that the limits of spacing, pen and fonts end the growth.
TEST_F(ResGaugeDraw, DynamicScalingGrowsToTheLimitsInAHugeRoom)
{
    g.SetWidth(0, true);
    QImage img = whiteImage(10, 10);
    CImageDC dc(img);
    CRect huge(0, 0, 5000, 3000);
    const CSize size = g.GetSize(&dc, &huge);
    const GraphSettings& s = graphSettings();
    EXPECT_EQ(s.m_resInterleave, 8);
    EXPECT_EQ(s.m_resPenSize, 2);
    EXPECT_EQ(s.m_resTitleFont.size, 18);
    EXPECT_EQ(s.m_resTextFont.size, 14);
    EXPECT_EQ(s.m_resStmntValFont.size, 14);
    EXPECT_EQ(s.m_resMeasuredFont.size, 18);
    EXPECT_LT(size.cx, 5000);
}

TEST_F(ResGaugeDraw, DynamicScalingFitsTheRoom)
{
    QImage img = whiteImage(10, 10);
    CImageDC dc(img);
    CRect any(0, 0, 1000, 1000);
    // Measured before dynamic scaling is switched on, since scaling changes the settings this size
    // depends on.
    const CSize natural = g.GetSize(&dc, &any);
    g.SetWidth(0, true);

    // Room for about twice the gauge: it grows until a quarter of the room is no longer spare,
    // and what it returns fits.
    CRect room(0, 0, natural.cx * 2, natural.cy * 2);
    const CSize grown = g.GetSize(&dc, &room);
    EXPECT_GT(graphSettings().m_resInterleave, 2);
    EXPECT_LE(grown.cx, room.Width());
    EXPECT_LE(grown.cy, room.Height());
    // Growth may stop because either direction has less than a quarter to spare, or because the
    // measured font has reached its limit of 18.
    EXPECT_TRUE(room.Width() - grown.cx < room.Width() / 4 || room.Height() - grown.cy < room.Height() / 4 ||
                graphSettings().m_resMeasuredFont.size == 18);

    // Less than a quarter to spare from the start: nothing changes.
    graphSettings() = GraphSettings{};
    // A natural width of 200 gives a room of 240. The spare 40 is below a quarter of it, 60, so no
    // step is taken.
    CRect snug(0, 0, natural.cx * 6 / 5, natural.cy * 6 / 5);
    EXPECT_EQ(g.GetSize(&dc, &snug), natural);
    EXPECT_EQ(graphSettings().m_resInterleave, 2);
    EXPECT_EQ(graphSettings().m_resTextFont.size, 8);

    // Too little room: it shrinks until it fits.
    graphSettings() = GraphSettings{};
    // Three quarters of the natural width cannot hold the gauge. The interleave gives way first,
    // from 2 to its minimum of 1.
    CRect small(0, 0, natural.cx * 3 / 4, natural.cy);
    const CSize shrunk = g.GetSize(&dc, &small);
    EXPECT_EQ(graphSettings().m_resInterleave, 1);
    EXPECT_LE(shrunk.cx, small.Width());
    EXPECT_LE(shrunk.cy, small.Height());
}

TEST_F(ResGaugeDraw, DynamicScalingNeverReturnsMoreThanTheRoom)
{
    QImage img = whiteImage(10, 10);
    CImageDC dc(img);
    CRect any(0, 0, 1000, 1000);
    const CSize natural = g.GetSize(&dc, &any);
    g.SetWidth(0, true);
    // Width-bound rooms: a growth step that overshoots must be taken back.
    for (int w = natural.cx; w < natural.cx * 3; w += 2) {
        // Scaling leaves its result in the settings, so each room has to start again from the
        // defaults.
        graphSettings() = GraphSettings{};
        // Ten times the natural height leaves the width as the bound that matters.
        CRect room(0, 0, w, natural.cy * 10);
        const CSize size = g.GetSize(&dc, &room);
        ASSERT_LE(size.cx, w) << "room width " << w;
    }
}

TEST_F(ResGaugeDraw, SpacingsFarBeyondAnyDeviceFromASettingsFile)
{
    constexpr int kMax = std::numeric_limits<int>::max();
    const struct
    {
        // Sums such as 3 * interleave + pen + target leave int's range with the largest values,
        // and lowering 100000 one by one would take 99999 steps.
        int interleave, pen, target;
    } cases[] = {{100000, 1, 3}, {kMax, 1, 3}, {1, 100000, 3}, {1, kMax, kMax}, {kMax, kMax, kMax}};
    for (const bool dynamic : {true, false}) {
        for (const auto& c : cases) {
            graphSettings() = GraphSettings{};
            graphSettings().m_resInterleave = c.interleave;
            graphSettings().m_resPenSize = c.pen;
            graphSettings().m_resTargetWidth = c.target;
            g.SetWidth(0, dynamic);
            // Switches the target on, so that its width takes part in the sums too.
            g.SetTarget(15.0);
            // Scaling must end without a step per unit, and every size stay a real one.
            QImage img = whiteImage(400, 200);
            const CSize size = draw(img);
            EXPECT_GT(size.cx, 0) << c.interleave << " " << c.pen << " dynamic " << dynamic;
            EXPECT_GT(size.cy, 0) << c.interleave << " " << c.pen << " dynamic " << dynamic;
            EXPECT_LT(p.bar().left, p.bar().right);
        }
    }
}

TEST_F(ResGaugeDraw, WindowForms)
{
    CBackingWidget w;
    w.resize(400, 200);
    // The widget is shown and its events handled before its client area is checked and its backing
    // image used.
    w.show();
    QCoreApplication::processEvents();
    ASSERT_EQ(w.clientRect(), CRect(0, 0, 400, 200));
    CWnd host;
    ASSERT_TRUE(host.Attach(&w));
    const HWND wnd = host.m_hWnd;
    g.SetValue(15.0, 0);

    // Cleared so that the colour checked below can come from nothing but this draw.
    w.backingImage().fill(Qt::white);
    const CSize size = g.Draw(wnd, 10, 5, false);
    EXPECT_GT(size.cx, 0);
    EXPECT_EQ(p.title().TopLeft(), CPoint(10, 5)); // the client rectangle moved in
    EXPECT_EQ(barFill(w.backingImage()), RGB(255, 127, 0));

    // The form with a context takes monochrome from the device.
    QImage mono = whiteImage(400, 200);
    {
        CImageDC dc(mono, true);
        // The inset moves the gauge without changing its size, so both forms must agree.
        EXPECT_EQ(g.Draw(wnd, &dc, 0, 0), size);
    }
    EXPECT_EQ(p.title().TopLeft(), CPoint(0, 0));
    int coloured = 0; // grey text edges are fine, colours are not
    for (int y = 0; y < mono.height(); ++y)
        for (int x = 0; x < mono.width(); ++x) {
            const QRgb c = mono.pixel(x, y);
            coloured += (qRed(c) != qGreen(c) || qGreen(c) != qBlue(c)) ? 1 : 0;
        }
    EXPECT_EQ(coloured, 0);
    // A blank image would pass the colour count as well, so some black has to be there.
    EXPECT_GT(countPixels(mono, CRect(0, 0, 400, 200), kBlack), 100);
    // Without a window there is no client rectangle to draw in, and the size is empty.
    EXPECT_EQ(g.Draw(HWND(nullptr), true), CSize(0, 0));
}

TEST_F(ResGaugeDraw, WindowFormsTakeInsetsOfAnySize)
{
    CBackingWidget w;
    w.resize(400, 200);
    CWnd host;
    ASSERT_TRUE(host.Attach(&w));
    const HWND wnd = host.m_hWnd;
    // The size without any inset is the reference: a fixed scale does not depend on the room.
    const CSize natural = g.Draw(wnd, 0, 0, false);
    ASSERT_GT(natural.cx, 0);
    constexpr int kMin = std::numeric_limits<int>::min();
    constexpr int kMax = std::numeric_limits<int>::max();
    const struct
    {
        // The smallest int cannot even be negated within int, so both signs and their mixtures are
        // tried.
        int dx, dy;
    } cases[] = {{kMin, kMin}, {kMax, kMax}, {kMin, kMax}, {kMax, kMin}};
    for (const auto& c : cases) {
        // The client rectangle moved in (or out) that far would leave int's range.
        EXPECT_EQ(g.Draw(wnd, c.dx, c.dy, false), natural) << c.dx << ", " << c.dy;
        QImage img = whiteImage(400, 200);
        CImageDC dc(img);
        EXPECT_EQ(g.Draw(wnd, &dc, c.dx, c.dy), natural) << c.dx << ", " << c.dy;
        // However large the inset, the drawing's origin stays within 2^24 pixels, leaving room to
        // add the box sizes without overflow.
        EXPECT_GE(p.title().left, -(1 << 24));
        EXPECT_LE(p.title().left, 1 << 24);
    }
}

// Plain interpolation fails here: (-3 + inf) / inf is not a number, and 5 / inf is 0. Both are
// expected at the start of their own cell, left for -3 and one cell further for 5.
TEST_F(ResGaugeDraw, UnboundedRangesKeepTheBarInside)
{
    g.ResetStatements();
    g.AddStatement(L"Low", -std::numeric_limits<double>::infinity(), 0.0, RANK_COLOR_RED, RNG_STRING_LESS);
    g.AddStatement(L"High", 0.0, std::numeric_limits<double>::infinity(), RANK_COLOR_GREEN, RNG_STRING_GREATER);
    g.SetValue(-3.0, 0);
    QImage img = whiteImage(400, 200);
    draw(img);
    EXPECT_EQ(p.bar_x(-3.0), p.bar().left);
    EXPECT_EQ(p.bar_x(5.0), p.bar().left + p.stmntWidth());
}

TEST_F(ResGaugeDraw, PrintsOnA600DpiPage)
{
    tellan::test::TempDir dir;
    const QString file = QString::fromStdString((dir.path() / "gauge.pdf").string());
    // Measured on the image first, as the reference the printed size is compared with.
    CSize screen;
    {
        QImage img = whiteImage(400, 200);
        screen = draw(img);
    }
    {
        // The writer lives in this block because the PDF is completed when it is destroyed; the
        // file size is read after that.
        QPdfWriter writer(file);
        writer.setResolution(600);
        CPrinterDC dc(writer);
        const CRect rc(0, 0, 4000, 2000);
        // For a screen width of 200 the printed one may lie between 1090 and 1410, around the
        // exact 1250.
        const CSize printed = g.Draw(&dc, &rc, false);
        // Fonts and spacing scale by 600 / 96 (fonts round to whole pixels).
        EXPECT_NEAR(printed.cx, screen.cx * 6.25, screen.cx * 0.8);
        EXPECT_NEAR(printed.cy, screen.cy * 6.25, screen.cy * 0.8);
    }
    EXPECT_GT(std::filesystem::file_size(dir.path() / "gauge.pdf"), 500u);
}

} // namespace
