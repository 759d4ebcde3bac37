// The pie chart: geometry, colour and hatch sequences, and where the slices land.
#include <cmath>
#include <limits>
#include <utility>

#include <QCoreApplication>

#include "platform/ui/wnd.h"
#include "gauge_fixture.h"
#include "graph/g_Pie.h"
#include "graph/g_errors.h"
#include "platform/gdi/targets.h"
#include "platform/textutil.h"

struct PieProbe
{
    const G_Pie& pie;
    COLORREF color(int i, bool inverse) const { return pie.get_color(i, inverse); }
    int hatch(int i) const { return pie.get_hatch(i); }
    static CRect square(const CRect& r) { return G_Pie::pie_square(r); }
    static CRect defaultRect(const CRect& r) { return G_Pie::default_rect(r); }
    static CPoint arc(const CRect& r, double a, double radius) { return G_Pie::get_arc(r, a, radius); }
};

namespace {

using gauge_test::anyPixel;
using gauge_test::pixel;
using gauge_test::whiteImage;

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

class Pie : public gauge_test::SettingsTest
{
protected:
    // Draws into a 300 x 300 image, the pie in (50, 50)-(250, 250): centre (150, 150), r 100.
    QImage draw(G_Pie& pie)
    {
        QImage img = whiteImage(300, 300);
        CImageDC dc(img);
        CRect rc(50, 50, 250, 250);
        pie.Draw(&dc, &rc);
        return img;
    }
    static CPoint at(double degrees, double radius)
    {
        const double a = degrees * pi_greco() / 180.0;
        return {150 + int(std::lround(std::cos(a) * radius)), 150 + int(std::lround(std::sin(a) * radius))};
    }
};

TEST_F(Pie, RectangleAndSquare)
{
    const CRect client(0, 0, 400, 200);
    const CRect rc = PieProbe::defaultRect(client);
    EXPECT_EQ(rc, CRect(50, 25, 350, 175));
    EXPECT_EQ(PieProbe::square(rc), CRect(125, 25, 275, 175));
    EXPECT_EQ(PieProbe::square(CRect(10, 10, 60, 110)), CRect(10, 35, 60, 85));
}

TEST_F(Pie, ArcPointsTruncateTowardTheCentre)
{
    const CRect sq(0, 0, 200, 200);
    const double pi = pi_greco();
    EXPECT_EQ(PieProbe::arc(sq, -pi / 2, 100), CPoint(100, 0));
    EXPECT_EQ(PieProbe::arc(sq, 0, 100), CPoint(200, 100));
    EXPECT_EQ(PieProbe::arc(sq, pi / 4, 100), CPoint(170, 170));     // 70.7 -> 70
    EXPECT_EQ(PieProbe::arc(sq, -3 * pi / 4, 100), CPoint(30, 30));  // -70.7 -> -70
}

TEST_F(Pie, AutomaticColoursAndTheirInverse)
{
    G_Pie pie;
    for (int i = 0; i < 17; ++i) pie.Add(1, L"s", GCOLOR_AUTO);
    pie.Add(10, L"own", RGB(10, 20, 30));
    const PieProbe p{pie};
    const COLORREF seq[16] = {RGB(0, 0, 255),     RGB(255, 0, 0),   RGB(0, 255, 0),   RGB(0, 0, 0),
                              RGB(128, 0, 128),   RGB(255, 0, 255), RGB(128, 0, 0),   RGB(0, 128, 0),
                              RGB(128, 128, 0),   RGB(0, 0, 128),   RGB(0, 128, 128), RGB(128, 128, 128),
                              RGB(192, 192, 192), RGB(255, 255, 0), RGB(0, 255, 255), RGB(255, 255, 255)};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(p.color(i, false), seq[i]) << i;
    EXPECT_EQ(p.color(16, false), seq[0]);
    EXPECT_EQ(p.color(0, true), RGB(255, 255, 0));
    EXPECT_EQ(p.color(4, true), RGB(127, 255, 127));
    EXPECT_EQ(p.color(17, false), RGB(10, 20, 30));
    EXPECT_EQ(p.color(17, true), kBlack);
    EXPECT_THROW(p.color(18, false), CInvalidArgException);
    EXPECT_THROW(p.color(-1, false), CInvalidArgException);

    pie.UseMonochrome(true);
    EXPECT_EQ(p.color(0, false), kBlack);
    EXPECT_EQ(p.color(0, true), kBlack);
    pie.Add(5, L"late", GCOLOR_AUTO); // switches monochrome off again
    EXPECT_EQ(p.color(0, false), seq[0]);
}

TEST_F(Pie, HatchSequence)
{
    G_Pie pie;
    for (int i = 0; i < 7; ++i) pie.Add(1, L"s", GCOLOR_AUTO);
    const PieProbe p{pie};
    const int seq[6] = {HS_BDIAGONAL, HS_CROSS, HS_DIAGCROSS, HS_FDIAGONAL, HS_HORIZONTAL, HS_VERTICAL};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(p.hatch(i), seq[i]) << i;
    EXPECT_EQ(p.hatch(6), HS_BDIAGONAL);
}

TEST_F(Pie, SlicesRunClockwiseFromTwelve)
{
    G_Pie pie;
    pie.Add(25, L"First", GCOLOR_AUTO);
    pie.Add(75, L"Second", GCOLOR_AUTO);
    const QImage img = draw(pie);
    const COLORREF blue = RGB(0, 0, 255), red = RGB(255, 0, 0);
    EXPECT_EQ(pixel(img, at(-80, 60).x, at(-80, 60).y), blue); // just past twelve
    EXPECT_EQ(pixel(img, at(-10, 60).x, at(-10, 60).y), blue); // just before three
    EXPECT_EQ(pixel(img, at(10, 40).x, at(10, 40).y), red);
    EXPECT_EQ(pixel(img, at(135, 40).x, at(135, 40).y), red);
    EXPECT_EQ(pixel(img, at(-100, 60).x, at(-100, 60).y), red); // just before twelve
    EXPECT_TRUE(anyPixel(img, CRect(148, 48, 153, 53), kBlack)); // the outline, on top
    EXPECT_EQ(pixel(img, 150, 150 + 115), kWhite);             // nothing outside but labels

    // Labels sit beyond 1.1 r: the first to the right at the upper right, the second to the
    // left at the lower left.
    const CPoint l1 = at(-45, 110), l2 = at(135, 110);
    EXPECT_TRUE(anyPixel(img, CRect(l1.x + 12, l1.y - 8, l1.x + 45, l1.y + 8), kBlack));
    EXPECT_TRUE(anyPixel(img, CRect(l2.x - 55, l2.y - 8, l2.x - 12, l2.y + 8), kBlack));
    // The percentage of slice 0 in yellow (inverted blue) around two thirds of the radius.
    const CPoint q = at(-45, 66.7);
    EXPECT_TRUE(anyPixel(img, CRect(q.x - 30, q.y, q.x, q.y + 16), RGB(255, 255, 0)));
}

TEST_F(Pie, ARectangleGivenTheOtherWayRoundIsTheSamePlace)
{
    G_Pie pie;
    pie.Add(25, L"First", GCOLOR_AUTO);
    pie.Add(75, L"Second", GCOLOR_AUTO);
    const QImage expected = draw(pie);
    for (const CRect& reversed : {CRect(250, 250, 50, 50), CRect(250, 50, 50, 250), CRect(50, 250, 250, 50)}) {
        QImage img = whiteImage(300, 300);
        {
            CImageDC dc(img);
            CRect rc = reversed;
            pie.Draw(&dc, &rc);
        }
        EXPECT_EQ(pixel(img, at(-80, 60).x, at(-80, 60).y), RGB(0, 0, 255)) << reversed.left << "," << reversed.top;
        EXPECT_TRUE(img == expected) << reversed.left << "," << reversed.top;
    }
}

TEST_F(Pie, SkippedSlicesKeepTheirColourPlaces)
{
    G_Pie pie;
    pie.Add(0, L"none", GCOLOR_AUTO);
    pie.Add(-5, L"negative", GCOLOR_AUTO);
    pie.Add(50, L"half", GCOLOR_AUTO);
    const QImage img = draw(pie);
    const COLORREF green = RGB(0, 255, 0);
    EXPECT_EQ(pixel(img, at(45, 40).x, at(45, 40).y), green); // third colour, from twelve
    EXPECT_EQ(pixel(img, at(-45, 40).x, at(-45, 40).y), green);
    EXPECT_EQ(pixel(img, at(135, 40).x, at(135, 40).y), kWhite); // the rest stays empty
    EXPECT_EQ(pixel(img, at(-135, 40).x, at(-135, 40).y), kWhite);
    // No label or leader line for the skipped ones: left of the circle is blank.
    EXPECT_FALSE(anyPixel(img, CRect(0, 0, 48, 300), kBlack));
}

TEST_F(Pie, MonochromeHatchesInBlack)
{
    G_Pie pie;
    pie.Add(25, L"a", GCOLOR_AUTO);
    pie.Add(75, L"b", RGB(255, 0, 0));
    pie.UseMonochrome(true);
    const QImage img = draw(pie);
    // Inside slice 0, away from text: black diagonal lines on white, nothing else.
    const CRect box(at(-45, 30).x - 4, at(-45, 30).y - 4, at(-45, 30).x + 4, at(-45, 30).y + 4);
    const int black = gauge_test::countPixels(img, box, kBlack);
    const int white = gauge_test::countPixels(img, box, kWhite);
    EXPECT_GT(black, 0);
    EXPECT_GT(white, 0);
    EXPECT_EQ(black + white, box.Width() * box.Height());
    EXPECT_FALSE(anyPixel(img, CRect(0, 0, 300, 300), RGB(255, 0, 0)));
}

TEST_F(Pie, HatchDirectionsOfTheFirstSlices)
{
    G_Pie pie;
    pie.Add(25, L"", GCOLOR_AUTO); // 12 to 3 o'clock: diagonal lines up to the right
    pie.Add(25, L"", GCOLOR_AUTO); // cross
    pie.Add(25, L"", GCOLOR_AUTO); // diagonal cross
    pie.Add(25, L"", GCOLOR_AUTO); // 9 to 12 o'clock: diagonal lines down to the right
    pie.UseMonochrome(true);
    const QImage img = draw(pie);
    // Black pixels whose neighbour up-right (/) or down-right (\) is black too, away from
    // the percentage texts.
    const auto strokes = [&img](CPoint c) {
        int up = 0, down = 0;
        for (int y = c.y - 6; y < c.y + 6; ++y)
            for (int x = c.x - 6; x < c.x + 6; ++x) {
                if (pixel(img, x, y) != kBlack) continue;
                up += pixel(img, x + 1, y - 1) == kBlack ? 1 : 0;
                down += pixel(img, x + 1, y + 1) == kBlack ? 1 : 0;
            }
        return std::pair(up, down);
    };
    const auto [up0, down0] = strokes(at(-45, 35));
    EXPECT_GT(up0, 0);
    EXPECT_EQ(down0, 0);
    const auto [up3, down3] = strokes(at(-135, 35));
    EXPECT_EQ(up3, 0);
    EXPECT_GT(down3, 0);
    const auto [up2, down2] = strokes(at(135, 35));
    EXPECT_GT(up2, 0);
    EXPECT_GT(down2, 0);
}

TEST_F(Pie, HugePercentagesWrapWithoutOverflow)
{
    G_Pie pie;
    pie.Add(std::numeric_limits<int>::max(), L"big", RGB(0, 0, 255));
    pie.Add(std::numeric_limits<int>::max() - 1, L"bigger", RGB(255, 0, 0));
    const QImage img = draw(pie);
    EXPECT_TRUE(anyPixel(img, CRect(60, 60, 240, 240), RGB(0, 0, 255)) ||
                anyPixel(img, CRect(60, 60, 240, 240), RGB(255, 0, 0)));
    EXPECT_TRUE(anyPixel(img, CRect(148, 48, 153, 53), kBlack)); // the outline
}

TEST_F(Pie, ASliceOfAFullTurnOrMoreCoversTheWholeCircle)
{
    // Past a full turn the end point is back inside the circle's first part; the wedge still
    // covers every angle from the start, not only what lies beyond the turn.
    for (int percentage : {100, 101, 150, 199, 250}) {
        G_Pie pie;
        pie.Add(percentage, L"", RGB(0, 0, 255));
        const QImage img = draw(pie);
        for (double degrees : {-80.0, -45.0, 45.0, 100.0, 135.0, -135.0, -100.0}) {
            const CPoint p = at(degrees, 40);
            EXPECT_EQ(pixel(img, p.x, p.y), RGB(0, 0, 255)) << percentage << "% at " << degrees;
        }
    }
    // A later slice still starts where the wrapped one ended.
    G_Pie pie;
    pie.Add(125, L"", RGB(0, 0, 255));
    pie.Add(25, L"", RGB(255, 0, 0)); // three to six o'clock
    const QImage img = draw(pie);
    EXPECT_EQ(pixel(img, at(45, 40).x, at(45, 40).y), RGB(255, 0, 0));
    EXPECT_EQ(pixel(img, at(-45, 40).x, at(-45, 40).y), RGB(0, 0, 255));
    EXPECT_EQ(pixel(img, at(135, 40).x, at(135, 40).y), RGB(0, 0, 255));
}

TEST_F(Pie, ASliverOnOneRadialIsNotAWholeCircle)
{
    // r = 15: the 1% slice from six o'clock truncates to (15, 29) and (15, 30), one radial.
    QImage img = whiteImage(30, 30);
    {
        CImageDC dc(img);
        G_Pie pie;
        pie.Add(50, L"", RGB(0, 0, 255));
        pie.Add(1, L"", RGB(255, 0, 0));
        pie.Add(49, L"", RGB(0, 255, 0));
        CRect rc(0, 0, 30, 30);
        pie.Draw(&dc, &rc);
    }
    EXPECT_EQ(pixel(img, 22, 12), RGB(0, 0, 255));
    EXPECT_EQ(pixel(img, 8, 12), RGB(0, 255, 0));
    EXPECT_FALSE(anyPixel(img, CRect(0, 0, 30, 30), RGB(255, 0, 0)));

    // Nearly a full turn whose ends truncate onto one radial is no sliver: 99% from twelve
    // o'clock ends at (15, 1), on the radial of its start (15, 0).
    QImage most = whiteImage(30, 30);
    {
        CImageDC dc(most);
        G_Pie pie;
        pie.Add(99, L"", RGB(0, 0, 255));
        CRect rc(0, 0, 30, 30);
        pie.Draw(&dc, &rc);
    }
    for (const CPoint& p : {CPoint(22, 12), CPoint(8, 8), CPoint(15, 5), CPoint(22, 20)}) // clear of its 99%
        EXPECT_EQ(pixel(most, p.x, p.y), RGB(0, 0, 255)) << p.x << "," << p.y;
}

TEST_F(Pie, EmptyPieDrawsTheOutlineOnly)
{
    G_Pie pie;
    const QImage img = draw(pie);
    EXPECT_EQ(pixel(img, 150, 150), kWhite);
    EXPECT_TRUE(anyPixel(img, CRect(48, 148, 53, 153), kBlack));
    EXPECT_EQ(gauge_test::countPixels(img, CRect(0, 0, 300, 300), kBlack) +
                  gauge_test::countPixels(img, CRect(0, 0, 300, 300), kWhite),
              300 * 300);
}

TEST_F(Pie, WindowFormUsesTheInsetClientRectangle)
{
    CBackingWidget w;
    w.resize(400, 200);
    w.show(); // a hidden widget gets its resize, and so its image size, only when shown
    QCoreApplication::processEvents();
    ASSERT_EQ(w.clientRect(), CRect(0, 0, 400, 200));
    w.backingImage().fill(Qt::white);
    G_Pie pie;
    pie.Add(100, L"all", RGB(0, 0, 255));
    pie.Draw(reinterpret_cast<HWND>(static_cast<QWidget*>(&w)), nullptr); // an address is no handle
    EXPECT_EQ(pixel(w.backingImage(), 200, 100), RGB(255, 255, 255));
    CWnd host;
    ASSERT_TRUE(host.Attach(&w));
    pie.Draw(host.m_hWnd, nullptr);
    const QImage& img = w.backingImage();
    // Square (125, 25)-(275, 175): filled inside, white beyond it.
    EXPECT_EQ(pixel(img, 200, 100), RGB(0, 0, 255));
    EXPECT_EQ(pixel(img, 200, 30), RGB(0, 0, 255));
    EXPECT_EQ(pixel(img, 200, 20), kWhite);
    EXPECT_EQ(pixel(img, 120, 100), kWhite);
}

} // namespace
