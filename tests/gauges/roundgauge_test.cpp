// The round gauge's needle geometry, returned sizes and what it paints.
#include <cmath>
#include <cstdint>
#include <limits>

#include "gauge_fixture.h"
#include "graph/cdcmeta.h"
#include "graph/roundgauge.h"
#include "platform/gdi/targets.h"

// Checks CRoundGauge in two ways: its geometry helpers are called with plain numbers through
// RoundGaugeProbe, and Draw paints into white images whose pixels are then read. Draw takes a
// rectangle, a pivot with a radius, or a bitmap, and in each form returns the size of the half
// disc, 2r by r. Where pixels are compared, the CImageDC lives in an inner block, so it is gone
// before the image is read.
struct RoundGaugeProbe
{
    static int half_width(int r, int w, int m) { return CRoundGauge::half_width(r, w, m); }
    // out receives the two base corners at 0 and 2 and the tip at 1. The array parameter is only a
    // pointer, so the caller must supply room for three points.
    static void needle(double v, double lo, double hi, CPoint pivot, int r, int hw, CPoint out[3])
    {
        CRoundGauge::needle(v, lo, hi, pivot, r, hw, out);
    }
    static int largh_lancetta(const CRoundGauge& g, CDC* dc, int r) { return g.largh_lancetta(dc, r); }
};

namespace {

using gauge_test::pixel;
using gauge_test::whiteImage;

class RoundGauge : public gauge_test::SettingsTest
{
};

TEST_F(RoundGauge, NeedleTips)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct
    {
        double lo, hi, v;
        CPoint tip;
    } cases[] = {
        {0, 100, 50, {100, 20}},   {0, 100, 0, {20, 100}},   {0, 100, 100, {180, 100}},
        {0, 100, 150, {180, 100}}, {0, 100, -10, {20, 100}}, {0, 100, nan, {20, 100}},
        {0, 0, 70, {20, 100}},     {0, 100, 25, {44, 44}}, // 80 cos(3/4 pi) = -56.6 truncates to -56
        // Limits that give no angle point at the minimum, as equal limits do.
        {nan, 100, 50, {20, 100}}, {0, nan, 50, {20, 100}},   {-inf, inf, 3, {20, 100}},
        {0, inf, inf, {20, 100}},
        // Limits reversed: the larger value at the left end, values between them in between.
        {100, 0, 25, {156, 44}},  {100, 0, 100, {20, 100}}, {100, 0, 0, {180, 100}},
        {100, 0, 150, {20, 100}}, {100, 0, -10, {180, 100}}, {100, 0, nan, {20, 100}},
        // Limits so far apart that their distance, or its product with pi, leaves double's range.
        {-1e308, 1e308, 0, {100, 20}},     {-1e308, 1e308, 1e308, {180, 100}},
        {-1e308, 1e308, -5e307, {44, 44}}, {0, 1e308, 1e308, {180, 100}},
        {0, 1e308, 5e307, {100, 20}},
    };
    for (const auto& c : cases) {
        CPoint pts[3];
        RoundGaugeProbe::needle(c.v, c.lo, c.hi, CPoint(100, 100), 80, 5, pts);
        EXPECT_EQ(pts[1], c.tip) << c.v << " in " << c.lo << ".." << c.hi;
    }
}

// The corners lie the half-width, 5, to either side of the pivot. Corner 0 is on the clockwise
// side: right of the pivot when the needle points up, above it when it points left.
TEST_F(RoundGauge, NeedleBaseIsPerpendicularThroughThePivot)
{
    CPoint pts[3];
    RoundGaugeProbe::needle(50, 0, 100, CPoint(100, 100), 80, 5, pts); // straight up
    EXPECT_EQ(pts[0], CPoint(105, 100));
    EXPECT_EQ(pts[2], CPoint(95, 100));
    RoundGaugeProbe::needle(0, 0, 100, CPoint(100, 100), 80, 5, pts); // pointing left
    EXPECT_EQ(pts[0], CPoint(100, 95));
    EXPECT_EQ(pts[2], CPoint(100, 105));
}

// The half-width is the radius divided by w in whole numbers, but at least m: 80 / 15 = 5, raised
// to 7 by a minimum of 7, and 20 / 15 = 1, raised to 2.
TEST_F(RoundGauge, HalfWidths)
{
    EXPECT_EQ(RoundGaugeProbe::half_width(80, 15, 2), 5);
    EXPECT_EQ(RoundGaugeProbe::half_width(80, 15, 7), 7);
    EXPECT_EQ(RoundGaugeProbe::half_width(20, 15, 2), 2);

    QImage img = whiteImage(10, 10);
    CImageDC dc(img);
    CRoundGauge g;
    EXPECT_EQ(RoundGaugeProbe::largh_lancetta(g, &dc, 80), 5);
    graphSettings().m_roundIndicatorWidth = 0; // repaired in the settings on use
    // A width of 0 would be a division by zero; it is replaced by 1, which gives 80 / 1 = 80.
    EXPECT_EQ(RoundGaugeProbe::largh_lancetta(g, &dc, 80), 80);
    EXPECT_EQ(graphSettings().m_roundIndicatorWidth, 1);
}

TEST_F(RoundGauge, ReturnedSizes)
{
    QImage img = whiteImage(300, 200);
    {
        CImageDC dc(img);
        CRoundGauge g(0, 100, true);
        const CRect rc(10, 10, 210, 130);
        // The rectangle is 200 x 120, and the height limits the radius to 60.
        EXPECT_EQ(g.Draw(&dc, 50.0, &rc), CSize(120, 60));
        EXPECT_EQ(g.Draw(&dc, 50.0, 100, 100, 40), CSize(80, 40));
    }
    // A second image is needed because the draws above have already painted on the first.
    QImage blank = whiteImage(300, 200);
    {
        CImageDC dc(blank);
        CRoundGauge g(0, 100, true);
        EXPECT_EQ(g.Draw(&dc, 50.0, 100, 100, 1), CSize(2, 1));
    }
    EXPECT_EQ(blank, whiteImage(300, 200)); // radius 1 draws nothing
}

// A null context lets a caller ask for the size before there is anything to draw on. The sizes
// match those of a real draw.
TEST_F(RoundGauge, WithoutAContextEachFormOnlyReturnsItsSize)
{
    CRoundGauge g(0, 100, true);
    const CRect rc(0, 0, 200, 120);
    EXPECT_EQ(g.Draw(nullptr, 50.0, &rc), CSize(120, 60));
    EXPECT_EQ(g.Draw(nullptr, 50.0, 100, 100, 80), CSize(160, 80));
    QImage dial(100, 60, QImage::Format_RGB32);
    dial.fill(Qt::gray);
    CBitmap bmp;
    ASSERT_TRUE(bmp.CreateFromImage(dial));
    // The radius is half the bitmap's width, 50; its height of 60 does not enter into the size.
    EXPECT_EQ(g.Draw(nullptr, 50.0, 0, 0, HBITMAP(bmp)), CSize(100, 50));
}

TEST_F(RoundGauge, UnboundedRangeDrawsTheNeedleLeft)
{
    QImage img = whiteImage(200, 120);
    {
        CImageDC dc(img);
        CRoundGauge g(-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(), false);
        g.Style(RGB(0, 0, 0), RGB(255, 0, 0), false);
        EXPECT_EQ(g.Draw(&dc, 1.0, 100, 100, 80), CSize(160, 80));
    }
    // With the outline switched off, red on the base line left of the pivot can only be the
    // needle, and the axis above the pivot stays white.
    EXPECT_EQ(pixel(img, 40, 100), RGB(255, 0, 0));
    EXPECT_EQ(pixel(img, 100, 60), RGB(255, 255, 255));
}

TEST_F(RoundGauge, PaintsDialAndNeedle)
{
    const COLORREF instrum = RGB(0, 0, 0);
    const COLORREF needle = RGB(255, 0, 0);
    for (bool background : {true, false}) {
        QImage img = whiteImage(200, 120);
        {
            CImageDC dc(img);
            CRoundGauge g(0, 100, background);
            g.Style(instrum, needle, background);
            g.Draw(&dc, 50.0, 100, 100, 80);
        }
        // Needle straight up: its triangle covers the axis above the pivot, not beside it.
        EXPECT_EQ(pixel(img, 100, 60), needle);
        EXPECT_EQ(pixel(img, 100, 95), needle);
        EXPECT_EQ(pixel(img, 110, 60), RGB(255, 255, 255));
        // The outline: base line left of the pivot, and the arc at 135 degrees.
        const COLORREF dial = background ? instrum : RGB(255, 255, 255);
        EXPECT_EQ(pixel(img, 40, 100), dial) << background;
        // The arc passes near (43, 43), since 100 - 80 * 0.707 = 43.4. A small box is searched
        // because the exact pixels depend on how the curve is rasterised.
        EXPECT_EQ(gauge_test::anyPixel(img, CRect(40, 40, 48, 48), RGB(0, 0, 0)), background);
        // Nothing below the base line.
        EXPECT_EQ(pixel(img, 60, 110), RGB(255, 255, 255));
    }
}

TEST_F(RoundGauge, ANeedleReachingFarBeyondTheImageIsDrawnWhereItIsVisible)
{
    // Radius 30000 from (100, 100), value 25: the needle points up-left across the image's
    // top left part, half-width 2000; its whole triangle would span some 21000 pixels square.
    for (int value : {25, 50}) {
        QImage img = whiteImage(200, 120);
        {
            CImageDC dc(img);
            CRoundGauge g(0, 100, false);
            g.Style(RGB(0, 0, 0), RGB(255, 0, 0), false);
            EXPECT_EQ(g.Draw(&dc, double(value), 100, 100, 30000), CSize(60000, 30000));
        }
        const CPoint onAxis = value == 25 ? CPoint(50, 50) : CPoint(100, 10);
        EXPECT_EQ(pixel(img, onAxis.x, onAxis.y), RGB(255, 0, 0)) << value;
        EXPECT_EQ(pixel(img, 100, 110), RGB(255, 255, 255)) << value; // below the base
    }
    // A needle whose edges cross the image keeps them where the whole triangle has them:
    // radius 2000 pointing straight up from (200, 100), half-width 133 at the pivot.
    QImage img = whiteImage(400, 120);
    {
        CImageDC dc(img);
        CRoundGauge g(0, 100, false);
        g.Style(RGB(0, 0, 0), RGB(255, 0, 0), false);
        g.Draw(&dc, 50.0, 200, 100, 2000);
    }
    // At height y the needle spans 133 (y + 1900) / 2000 either side of the axis.
    for (int y : {0, 50, 99}) {
        const int half = 133 * (y + 1900) / 2000;
        EXPECT_EQ(pixel(img, 200 - half + 2, y), RGB(255, 0, 0)) << y;
        EXPECT_EQ(pixel(img, 200 - half - 2, y), RGB(255, 255, 255)) << y;
        EXPECT_EQ(pixel(img, 200 + half - 2, y), RGB(255, 0, 0)) << y;
        EXPECT_EQ(pixel(img, 200 + half + 2, y), RGB(255, 255, 255)) << y;
    }
}

TEST_F(RoundGauge, RectangleFormDrawsTheOutlineOnlyWithTheBackground)
{
    // 200 x 120: r 60, half-width max(60 / 15, 2) = 4, pivot (100, 120 - 4 + 1) = (100, 117).
    for (bool background : {true, false}) {
        QImage img = whiteImage(200, 130);
        {
            CImageDC dc(img);
            CRoundGauge g(0, 100, background);
            g.Style(RGB(0, 0, 0), RGB(255, 0, 0), background);
            const CRect rc(0, 0, 200, 120);
            // The maximum turns the needle to the right, which leaves the arc's top and the left
            // half of the base line free for the outline checks. The needle runs from x 100 to
            // 160, so x 150 is on it.
            EXPECT_EQ(g.Draw(&dc, 100.0, &rc), CSize(120, 60));
        }
        EXPECT_EQ(pixel(img, 150, 117), RGB(255, 0, 0)); // the needle, pointing right
        EXPECT_EQ(pixel(img, 100, 57), background ? RGB(0, 0, 0) : RGB(255, 255, 255)); // arc top
        EXPECT_EQ(pixel(img, 60, 117), background ? RGB(0, 0, 0) : RGB(255, 255, 255)); // base line
    }
}

TEST_F(RoundGauge, BitmapDialIsCopiedAlways)
{
    QImage dial(100, 60, QImage::Format_RGB32);
    dial.fill(QColor(0, 200, 0));
    CBitmap bmp;
    ASSERT_TRUE(bmp.CreateFromImage(dial));
    QImage img = whiteImage(200, 120);
    {
        CImageDC dc(img);
        CRoundGauge g(0, 100, false); // the background switch does not apply to bitmaps
        g.Style(RGB(0, 0, 0), RGB(0, 0, 255), false);
        EXPECT_EQ(g.Draw(&dc, 100.0, 20, 30, HBITMAP(bmp)), CSize(100, 50));
    }
    EXPECT_EQ(pixel(img, 21, 31), RGB(0, 200, 0));
    EXPECT_EQ(pixel(img, 118, 31), RGB(0, 200, 0));
    EXPECT_EQ(pixel(img, 19, 31), RGB(255, 255, 255));
    // Pivot at the bitmap's bottom centre (70, 90); the maximum points right.
    EXPECT_EQ(pixel(img, 90, 90), RGB(0, 0, 255));
    EXPECT_EQ(pixel(img, 110, 90), RGB(0, 0, 255));
    EXPECT_EQ(pixel(img, 70, 40), RGB(0, 200, 0));

    // A handle that names no bitmap (made up, or of a bitmap already deleted) draws nothing.
    CBitmap gone;
    ASSERT_TRUE(gone.CreateFromImage(dial));
    const HBITMAP stale = HBITMAP(gone);
    gone.DeleteObject();
    for (HBITMAP h : {HBITMAP(std::uintptr_t(0x1234)), stale}) {
        QImage blank = whiteImage(200, 120);
        CImageDC dc(blank);
        CRoundGauge g(0, 100, false);
        EXPECT_EQ(g.Draw(&dc, 100.0, 20, 30, h), CSize(0, 0));
        EXPECT_EQ(pixel(blank, 70, 80), RGB(255, 255, 255));
    }
}

} // namespace
