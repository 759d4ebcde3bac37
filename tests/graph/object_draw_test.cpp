// Chart object shapes at their exact pixels and the placement of their labels.
#include <gtest/gtest.h>

#include <limits>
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

struct XA : DrawnAxis<G_AsseX>
{
    static constexpr bool kIsX = true;
};
struct YA : DrawnAxis<G_AsseY>
{
    static constexpr bool kIsX = false;
};

struct ObjProbe : G_Obj
{
    using G_Obj::G_Obj;
    using G_Obj::draw;
};
struct ZeroX : XA
{
    void zero(int z) { this->m_zeroGrafico = z; }
};
struct ZeroY : YA
{
    void zero(int z) { this->m_zeroGrafico = z; }
};

// One object of size 10 drawn in black at (100, 100) with fixed placement (no move).
QImage drawObject(ObjProbe& o, G_Obj::gobjPosition pos = G_Obj::GP_FIXED)
{
    QImage img(200, 200, QImage::Format_RGB32);
    img.fill(Qt::white);
    ZeroX x;
    ZeroY y;
    x.zero(180);
    y.zero(20);
    const CRect outer(0, 0, 200, 200), plot(20, 20, 180, 180);
    {
        CImageDC idc(img);
        CDCMeta dc(&idc);
        o.draw(&dc, CPoint(100, 100), &x, &y, &outer, &plot, kBlack, kWhite, pos);
    }
    return img;
}
} // namespace

TEST(ObjectShapes, ExactGeometry)
{
    struct Probe
    {
        int x, y;
        bool black;
    };
    struct Case
    {
        G_Obj::ObjType type;
        std::vector<Probe> probes;
    };
    const Case cases[] = {
        // Box 95..105 (right and bottom excluded), hollow.
        {G_Obj::GO_SQUARE, {{95, 95, true}, {104, 104, true}, {105, 100, false}, {100, 100, false}}},
        {G_Obj::GO_CIRCLE, {{95, 100, true}, {100, 95, true}, {100, 100, false}, {94, 100, false}}},
        // Half size 5 becomes 6: corners at +-6.
        {G_Obj::GO_DIAMOND, {{100, 94, true}, {106, 100, true}, {94, 100, true}, {100, 93, false}, {107, 100, false}}},
        // w = h = 20: the five tips of the star.
        {G_Obj::GO_STAR, {{100, 90, true}, {110, 98, true}, {106, 110, true}, {94, 110, true}, {90, 98, true},
                          {100, 89, false}, {100, 100, false}}},
        // Above: shaft down from the point to y + L, tip at y + L + s.
        {G_Obj::GO_ARROW, {{100, 101, true}, {100, 108, true}, {95, 110, true}, {100, 115, true}, {100, 116, false}}},
        {G_Obj::GO_VLINE, {{100, 20, true}, {100, 179, true}, {100, 19, false}, {100, 180, false}}},
        {G_Obj::GO_HLINE, {{20, 100, true}, {179, 100, true}, {19, 100, false}, {180, 100, false}}},
        {G_Obj::GO_TEXT, {{100, 100, false}}},
        // A type outside the named ones (a number cast from a profile file) has no shape.
        {G_Obj::ObjType(99), {{100, 100, false}, {95, 95, false}, {95, 100, false}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(int(k.type));
        ObjProbe o(k.type);
        o.Style(GCOLOR_AUTO, GCOLOR_NONE, 10);
        const QImage img = drawObject(o);
        for (const Probe& p : k.probes) EXPECT_EQ(px(img, p.x, p.y) == kBlack, p.black) << p.x << "," << p.y;
    }

    ObjProbe poly(G_Obj::GO_CIRCLE);
    const CPoint tri[] = {{0, 0}, {10, 0}, {10, 10}};
    ASSERT_TRUE(poly.SetUserPoly(3, tri));
    const QImage img = drawObject(poly);
    for (const CPoint p : {CPoint(100, 100), CPoint(105, 100), CPoint(110, 105), CPoint(105, 105)})
        EXPECT_EQ(px(img, p.x, p.y), kBlack) << p.x << "," << p.y;
    EXPECT_EQ(px(img, 101, 105), kWhite);

    // Corners far beyond any device: the outline of the quadrant right of and below the point,
    // cut at the device (added to the point they wrapped round to the quadrant above and left).
    const int far = std::numeric_limits<int>::max();
    for (const CPoint corner : {CPoint(far, far), CPoint(far - 100, far - 50)}) {
        ObjProbe quadrant(G_Obj::GO_CIRCLE);
        const CPoint square[] = {{0, 0}, {corner.x, 0}, corner, {0, corner.y}};
        ASSERT_TRUE(quadrant.SetUserPoly(4, square));
        const QImage q = drawObject(quadrant);
        EXPECT_EQ(px(q, 150, 100), kBlack);
        EXPECT_EQ(px(q, 100, 199), kBlack);
        EXPECT_EQ(px(q, 50, 100), kWhite);
        EXPECT_EQ(px(q, 100, 50), kWhite);
    }

    // Dashed projections down to the x axis line and left to the y axis line, diamond at the point.
    ObjProbe proj(G_Obj::GO_PROJECTION);
    proj.Style(GCOLOR_AUTO, GCOLOR_NONE, 10);
    const QImage pimg = drawObject(proj);
    const int down = countIn(pimg, CRect(100, 107, 101, 180), kBlack), left = countIn(pimg, CRect(20, 100, 94, 101), kBlack);
    EXPECT_GT(down, 10);
    EXPECT_LT(down, 73);
    EXPECT_GT(left, 10);
    EXPECT_LT(left, 74);
    EXPECT_EQ(countIn(pimg, CRect(100, 181, 101, 200), kBlack), 0);
    EXPECT_EQ(px(pimg, 106, 100), kBlack);
    EXPECT_EQ(countIn(pimg, CRect(107, 100, 200, 101), kBlack), 0);
}

TEST(ObjectLabels, HorizontalPlacement)
{
    // s = 5: left-aligned at x - s - 2, centred or right-aligned at x + s + 2; above or below y.
    struct Case
    {
        DWORD attr;
        CRect inked, empty;
    };
    const Case cases[] = {
        {GTXT_ABOVE, CRect(93, 70, 160, 100), CRect(0, 0, 93, 200)},
        {GTXT_BELOW, CRect(93, 100, 160, 130), CRect(0, 0, 200, 100)},
        {GTXT_ABOVE | GTXT_RIGHT, CRect(40, 70, 107, 100), CRect(107, 0, 200, 200)},
        {GTXT_BELOW | GTXT_CENTER, CRect(107, 100, 140, 130), CRect(0, 0, 200, 100)},
        {GTXT_BELOW | GTXT_CENTER, CRect(75, 100, 107, 130), CRect(0, 0, 200, 100)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.attr);
        ObjProbe o(G_Obj::GO_TEXT, L"WWWW");
        o.Style(GCOLOR_AUTO, GCOLOR_NONE, 10);
        o.TextAttr(k.attr);
        const QImage img = drawObject(o, G_Obj::GP_AUTO);
        EXPECT_GT(countIn(img, k.inked, kBlack), 0);
        EXPECT_EQ(countIn(img, k.empty, kBlack), 0);
    }
}

TEST(ObjectLabels, HiddenAndVerticalLabels)
{
    ObjProbe hidden(G_Obj::GO_SQUARE, L"WWWW");
    hidden.Style(GCOLOR_AUTO, GCOLOR_NONE, 10);
    hidden.Hide(true);
    EXPECT_EQ(inked(drawObject(hidden), CRect(0, 0, 200, 200)), 0);

    // Rotated labels read upwards from the point when above; below they start S + 1 lower
    // and read downwards.
    ObjProbe up(G_Obj::GO_TEXT, L"WWWW"), down(G_Obj::GO_TEXT, L"WWWW");
    up.Style(GCOLOR_AUTO, GCOLOR_NONE, 10);
    down.Style(GCOLOR_AUTO, GCOLOR_NONE, 10);
    up.TextAttr(GTXT_VERT90 | GTXT_ABOVE);
    down.TextAttr(GTXT_VERT90 | GTXT_BELOW);
    const QImage a = drawObject(up), b = drawObject(down);
    EXPECT_GT(inked(a, CRect(80, 40, 101, 101)), 20);
    EXPECT_EQ(inked(a, CRect(0, 101, 200, 200)), 0);
    EXPECT_GT(inked(b, CRect(100, 111, 121, 180)), 20);
    EXPECT_EQ(inked(b, CRect(0, 0, 200, 111)), 0);
}
