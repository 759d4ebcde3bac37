// The drawing context: GDI's pixel rules on images, objects and state, text placement,
// clipping, hatches, block transfers, the window and printer targets.
#include <QDir>
#include <cstdint>
#include <QFile>
#include <QPdfWriter>

#include "platform/gdi/targets.h"
#include "support/gui.h"
#include "support/pixels.h"

using namespace tellan::test;

namespace {

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

struct LineCase
{
    CPoint from, to;
    int expectedPixels;
};

// Every pixel of a one-pixel line from `from` up to `to`, not the end point itself.
TEST(GdiLines, EndPointIsNotDrawn)
{
    const LineCase cases[] = {
        {{2, 5}, {12, 5}, 10},  // right
        {{12, 5}, {2, 5}, 10},  // left
        {{5, 2}, {5, 12}, 10},  // down
        {{5, 12}, {5, 2}, 10},  // up
        {{2, 2}, {12, 12}, 10}, // diagonal
        {{2, 3}, {12, 7}, 10},  // shallow: one pixel per column
        {{3, 2}, {7, 14}, 12},  // steep: one pixel per row
        {{4, 4}, {4, 4}, 0},    // empty
    };
    for (const LineCase& c : cases) {
        QImage img = whiteImage(20, 20);
        CImageDC dc(img);
        CPen pen(PS_SOLID, 1, kRed);
        dc.SelectObject(&pen);
        dc.MoveTo(c.from);
        dc.LineTo(c.to);
        int count = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
                count += px(img, x, y) == kRed;
        EXPECT_EQ(count, c.expectedPixels) << c.from.x << "," << c.from.y << " -> " << c.to.x << "," << c.to.y;
        EXPECT_EQ(px(img, c.to.x, c.to.y), kWhite) << "end point drawn";
        if (c.expectedPixels) {
            EXPECT_EQ(px(img, c.from.x, c.from.y), kRed) << "start point missing";
        }
        EXPECT_EQ(dc.GetCurrentPosition(), c.to);
    }
}

// A polyline, a chain of LineTo and the same chain drawn in two sittings give one image: the
// engine relies on this when it draws a curve in full or point by point.
TEST(GdiLines, PolylineEqualsLineToChainAndIncrementalDrawing)
{
    const POINT pts[] = {{1, 30}, {5, 2}, {9, 28}, {20, 10}, {21, 11}, {40, 39}, {40, 5}, {3, 20}};
    const int n = int(std::size(pts));
    QImage a = whiteImage(48, 48), b = whiteImage(48, 48), c = whiteImage(48, 48);
    {
        CImageDC dc(a);
        CPen pen(PS_SOLID, 0, kBlue);
        dc.SelectObject(&pen);
        dc.Polyline(pts, n);
    }
    {
        CImageDC dc(b);
        CPen pen(PS_SOLID, 1, kBlue);
        dc.SelectObject(&pen);
        dc.MoveTo(pts[0]);
        for (int i = 1; i < n; ++i)
            dc.LineTo(pts[i]);
    }
    {
        CImageDC dc(c);
        CPen pen(PS_SOLID, 1, kBlue);
        dc.SelectObject(&pen);
        dc.MoveTo(pts[0]);
        dc.PolylineTo(pts + 1, 3);
    }
    {
        CImageDC dc(c);
        CPen pen(PS_SOLID, 1, kBlue);
        dc.SelectObject(&pen);
        dc.MoveTo(pts[3]);
        dc.PolylineTo(pts + 4, n - 4);
    }
    EXPECT_EQ(a, b);
    EXPECT_EQ(b, c);

    // The same holds for wide pens with GDI's round ends and joins.
    QImage wa = whiteImage(48, 48), wb = whiteImage(48, 48);
    {
        CImageDC dc(wa);
        CPen pen(PS_SOLID, 4, kBlue);
        dc.SelectObject(&pen);
        dc.Polyline(pts, n);
    }
    {
        CImageDC dc(wb);
        CPen pen(PS_SOLID, 4, kBlue);
        dc.SelectObject(&pen);
        dc.MoveTo(pts[0]);
        dc.PolylineTo(pts + 1, 3);
        dc.MoveTo(pts[3]);
        for (int i = 4; i < n; ++i)
            dc.LineTo(pts[i]);
    }
    EXPECT_EQ(wa, wb);
}

// Clipping walks only the visible steps: the pixels equal those of the same line drawn on a
// device big enough to hold it, and far-off end points cost nothing.
TEST(GdiLines, ClippedLinesKeepTheirPixels)
{
    struct Case
    {
        CPoint from, to;
    };
    const Case cases[] = {{{-300, -100}, {700, 420}}, {{700, 420}, {-300, -100}}, {{15, -999}, {3, 999}},
                          {{-2000000000, 7}, {2000000000, 9}}};
    for (const Case& c : cases) {
        QImage small = whiteImage(24, 24);
        {
            CImageDC dc(small);
            CPen pen(PS_SOLID, 1, kRed);
            dc.SelectObject(&pen);
            dc.MoveTo(c.from);
            dc.LineTo(c.to);
        }
        if (std::abs(c.from.x) > 100000) {
            for (int x = 0; x < 24; ++x)
                EXPECT_EQ(px(small, x, 8), kRed) << x;
            continue;
        }
        // The same line on a large image, shifted so that it fits.
        QImage big = whiteImage(1100, 2100);
        {
            CImageDC dc(big);
            CPen pen(PS_SOLID, 1, kRed);
            dc.SelectObject(&pen);
            dc.MoveTo(c.from.x + 400, c.from.y + 1050);
            dc.LineTo(c.to.x + 400, c.to.y + 1050);
        }
        EXPECT_EQ(small, big.copy(400, 1050, 24, 24)) << c.from.x << "," << c.from.y;
    }
    // A dashed line keeps its pattern where it enters the device.
    QImage img = whiteImage(20, 4);
    CImageDC dc(img);
    dc.SetBkMode(TRANSPARENT);
    const DWORD dash[] = {3, 2};
    LOGBRUSH lb{BS_SOLID, kBlue, 0};
    CPen pen(PS_GEOMETRIC | PS_USERSTYLE, 1, &lb, 2, dash);
    dc.SelectObject(&pen);
    dc.MoveTo(-7, 1);
    dc.LineTo(20, 1);
    for (int x = 0; x < 20; ++x)
        EXPECT_EQ(px(img, x, 1), ((x + 7) % 5) < 3 ? kBlue : kWhite) << x;
}

TEST(GdiLines, RasterOperations)
{
    QImage img = whiteImage(10, 4, 0xFF00FF00); // green
    CImageDC dc(img);
    CPen pen(PS_SOLID, 1, RGB(255, 255, 0));
    dc.SelectObject(&pen);
    EXPECT_EQ(dc.SetROP2(R2_XORPEN), R2_COPYPEN);
    dc.MoveTo(0, 1);
    dc.LineTo(10, 1);
    EXPECT_EQ(px(img, 4, 1), RGB(255, 0, 0)); // yellow xor green
    dc.MoveTo(0, 1);
    dc.LineTo(10, 1);
    EXPECT_EQ(px(img, 4, 1), kGreen); // twice restores
    dc.SetROP2(R2_NOT);
    dc.MoveTo(0, 2);
    dc.LineTo(10, 2);
    EXPECT_EQ(px(img, 4, 2), RGB(255, 0, 255));
    dc.SetROP2(R2_NOP);
    dc.MoveTo(0, 3);
    dc.LineTo(10, 3);
    EXPECT_EQ(px(img, 4, 3), kGreen);
}

TEST(GdiLines, StyledAndWidePens)
{
    QImage img = whiteImage(40, 20);
    CImageDC dc(img);
    // Geometric pen with a user pattern: 2 on, 4 off, the pattern continuing along the line.
    const DWORD dots[] = {2, 4};
    LOGBRUSH lb{BS_SOLID, kRed, 0};
    CPen dotted(PS_GEOMETRIC | PS_USERSTYLE, 1, &lb, 2, dots);
    dc.SelectObject(&dotted);
    dc.SetBkMode(TRANSPARENT);
    dc.MoveTo(0, 2);
    dc.LineTo(30, 2);
    for (int x = 0; x < 30; ++x)
        EXPECT_EQ(px(img, x, 2), (x % 6) < 2 ? kRed : kWhite) << x;
    // In OPAQUE mode the gaps take the background colour.
    dc.SetBkMode(OPAQUE);
    dc.SetBkColor(kGreen);
    dc.MoveTo(0, 4);
    dc.LineTo(12, 4);
    EXPECT_EQ(px(img, 1, 4), kRed);
    EXPECT_EQ(px(img, 3, 4), kGreen);
    // A wide pen covers its width about the line.
    CPen wide(PS_SOLID, 5, kBlue);
    dc.SelectObject(&wide);
    dc.MoveTo(10, 12);
    dc.LineTo(30, 12);
    for (int y = 10; y <= 14; ++y)
        EXPECT_EQ(px(img, 20, y), kBlue) << y;
    EXPECT_EQ(px(img, 20, 9), kWhite);
    EXPECT_EQ(px(img, 20, 15), kWhite);
}

// Rectangles: outline on left..right-1 and top..bottom-1; without a pen the fill stops one
// pixel earlier, as GDI's does; FillRect excludes right and bottom.
TEST(GdiShapes, RectangleEdges)
{
    QImage img = whiteImage(30, 30);
    CImageDC dc(img);
    CPen pen(PS_SOLID, 1, kBlack);
    CBrush red(kRed);
    dc.SelectObject(&pen);
    dc.SelectObject(&red);
    dc.Rectangle(2, 2, 8, 6);
    EXPECT_EQ(px(img, 2, 2), kBlack);
    EXPECT_EQ(px(img, 7, 5), kBlack);
    EXPECT_EQ(px(img, 7, 3), kBlack);
    EXPECT_EQ(px(img, 8, 3), kWhite);
    EXPECT_EQ(px(img, 4, 6), kWhite);
    EXPECT_EQ(px(img, 3, 3), kRed);
    EXPECT_EQ(px(img, 6, 4), kRed);

    dc.SelectStockObject(NULL_PEN);
    dc.Rectangle(10, 10, 15, 14);
    EXPECT_EQ(px(img, 10, 10), kRed);
    EXPECT_EQ(px(img, 13, 12), kRed);
    EXPECT_EQ(px(img, 14, 12), kWhite);
    EXPECT_EQ(px(img, 13, 13), kWhite);

    CBrush blue(kBlue);
    const CRect r(20, 20, 25, 24);
    dc.FillRect(&r, &blue);
    EXPECT_EQ(inkBox(img.copy(18, 18, 12, 12)), CRect(2, 2, 7, 6));

    dc.Draw3dRect(20, 0, 6, 5, kBlue, kRed);
    EXPECT_EQ(px(img, 20, 0), kBlue);
    EXPECT_EQ(px(img, 20, 3), kBlue);
    EXPECT_EQ(px(img, 25, 0), kRed);
    EXPECT_EQ(px(img, 25, 4), kRed);
    EXPECT_EQ(px(img, 21, 4), kRed);
    EXPECT_EQ(px(img, 22, 2), kWhite);

    // Boxes far beyond the device are filled where they meet it.
    const CRect huge(-2000000000, 28, 2000000000, 2000000000);
    dc.FillRect(&huge, &blue);
    EXPECT_EQ(px(img, 0, 29), kBlue);
    EXPECT_EQ(px(img, 29, 28), kBlue);
    dc.Rectangle(-2000000000, -2000000000, 2000000000, 2); // null pen: the fill ends at row 0
    EXPECT_EQ(px(img, 15, 0), kRed);

    dc.FillSolidRect(0, 25, 3, 2, kGreen);
    EXPECT_EQ(px(img, 2, 26), kGreen);
    EXPECT_EQ(px(img, 3, 26), kWhite);
    EXPECT_EQ(dc.GetBkColor(), kGreen); // MFC's FillSolidRect leaves its colour as background
}

TEST(GdiShapes, PolygonFillModesEllipseAndPie)
{
    QImage img = whiteImage(64, 64);
    CImageDC dc(img);
    dc.SelectStockObject(NULL_PEN);
    CBrush red(kRed);
    dc.SelectObject(&red);
    // A pentagram: its centre is inside for WINDING, outside for ALTERNATE.
    const POINT star[] = {{16, 2}, {25, 29}, {2, 12}, {30, 12}, {7, 29}};
    dc.SetPolyFillMode(ALTERNATE);
    dc.Polygon(star, 5);
    EXPECT_EQ(px(img, 16, 16), kWhite);
    EXPECT_EQ(px(img, 16, 6), kRed);
    dc.SetPolyFillMode(WINDING);
    dc.Polygon(star, 5);
    EXPECT_EQ(px(img, 16, 16), kRed);

    // A filled polygon covers the pixels whose points lie inside, right and bottom edges out.
    CBrush blue(kBlue);
    dc.SelectObject(&blue);
    const POINT square[] = {{40, 2}, {50, 2}, {50, 8}, {40, 8}};
    dc.Polygon(square, 4);
    EXPECT_EQ(inkBox(img.copy(36, 0, 20, 12)), CRect(4, 2, 14, 8));

    // Pie counterclockwise from three o'clock to twelve o'clock: the upper right quarter.
    CPen pen(PS_SOLID, 1, kBlack);
    dc.SelectObject(&pen);
    CBrush green(kGreen);
    dc.SelectObject(&green);
    dc.Pie(10, 34, 40, 64, 40, 49, 25, 34);
    EXPECT_EQ(px(img, 32, 42), kGreen);
    EXPECT_EQ(px(img, 18, 42), kWhite);
    EXPECT_EQ(px(img, 32, 56), kWhite);

    dc.Ellipse(44, 40, 60, 56);
    EXPECT_EQ(px(img, 52, 48), kGreen);
    EXPECT_EQ(px(img, 44, 40), kWhite); // corner of the bounding box
    EXPECT_EQ(px(img, 44, 48), kBlack); // outline on the left edge
}

// Ellipses fill their box like rectangles do: outline on the last column and row inside it,
// one pixel less without a pen.
TEST(GdiShapes, EllipseFitsItsBox)
{
    for (int w : {3, 4, 10, 31}) {
        for (bool pen : {true, false}) {
            QImage img = whiteImage(48, 48);
            CImageDC dc(img);
            CBrush red(kRed);
            CPen black(PS_SOLID, 1, kBlack);
            dc.SelectObject(&red);
            if (pen)
                dc.SelectObject(&black);
            else
                dc.SelectStockObject(NULL_PEN);
            dc.Ellipse(5, 6, 5 + w, 6 + w);
            const int cut = pen ? 0 : 1;
            EXPECT_EQ(inkBox(img), CRect(5, 6, 5 + w - cut, 6 + w - cut)) << w << (pen ? " pen" : " no pen");
        }
    }
}

// Hatches are 8 x 8 patterns aligned to the device origin; gaps follow the background mode.
TEST(GdiShapes, HatchBrushes)
{
    struct Case
    {
        int hatch;
        CPoint on[3];
        CPoint off[2];
    };
    const Case cases[] = {
        {HS_HORIZONTAL, {{0, 7}, {5, 15}, {9, 7}}, {{3, 6}, {3, 8}}},
        {HS_VERTICAL, {{4, 0}, {12, 3}, {4, 9}}, {{3, 3}, {5, 3}}},
        {HS_BDIAGONAL, {{7, 0}, {6, 1}, {0, 7}}, {{0, 0}, {7, 7}}},
        {HS_FDIAGONAL, {{0, 0}, {1, 1}, {7, 7}}, {{7, 0}, {0, 7}}},
        {HS_CROSS, {{4, 2}, {2, 7}, {12, 15}}, {{2, 2}, {6, 6}}},
        {HS_DIAGCROSS, {{0, 0}, {7, 0}, {3, 3}}, {{3, 0}, {0, 3}}},
    };
    for (const Case& c : cases) {
        QImage img = whiteImage(16, 16, 0xFF0000FF); // blue
        CImageDC dc(img);
        CBrush hatch(c.hatch, kRed);
        dc.SetBkMode(TRANSPARENT);
        const CRect all(0, 0, 16, 16);
        dc.FillRect(&all, &hatch);
        for (CPoint p : c.on)
            EXPECT_EQ(px(img, p.x, p.y), kRed) << c.hatch << " at " << p.x << "," << p.y;
        for (CPoint p : c.off)
            EXPECT_EQ(px(img, p.x, p.y), kBlue) << c.hatch << " at " << p.x << "," << p.y;
        dc.SetBkMode(OPAQUE);
        dc.SetBkColor(kGreen);
        const CRect part(3, 3, 16, 16); // not at the origin: the pattern stays where it was
        dc.FillRect(&part, &hatch);
        for (CPoint p : c.on)
            if (part.PtInRect(p)) {
                EXPECT_EQ(px(img, p.x, p.y), kRed) << c.hatch;
            }
        for (CPoint p : c.off)
            if (part.PtInRect(p)) {
                EXPECT_EQ(px(img, p.x, p.y), kGreen) << c.hatch;
            }
    }
}

TEST(GdiState, SaveRestoreAndSelectionReturnsPrevious)
{
    QImage img = whiteImage(20, 20);
    CImageDC dc(img);
    CPen red(PS_SOLID, 1, kRed);
    CPen* stock = dc.SelectObject(&red);
    ASSERT_NE(stock, nullptr);
    EXPECT_EQ(stock->m_hObject, GetStockObject(BLACK_PEN));
    dc.SetTextColor(kBlue);
    dc.MoveTo(3, 4);
    const int saved = dc.SaveDC();
    EXPECT_EQ(saved, 1);
    {
        CPen green(PS_SOLID, 1, kGreen);
        EXPECT_EQ(dc.SelectObject(&green), &red);
        dc.SetTextColor(kGreen);
        dc.SetBkMode(TRANSPARENT);
        dc.SetTextAlign(TA_RIGHT | TA_BOTTOM);
        dc.IntersectClipRect(0, 0, 5, 5);
        dc.MoveTo(0, 2);
    } // the green pen's wrapper is gone while the pen is still selected
    dc.LineTo(15, 2);
    EXPECT_EQ(px(img, 4, 2), kGreen);
    EXPECT_EQ(px(img, 5, 2), kWhite); // clipped
    EXPECT_TRUE(dc.RestoreDC(saved));
    EXPECT_EQ(dc.GetCurrentPen(), &red);
    EXPECT_EQ(dc.GetTextColor(), kBlue);
    EXPECT_EQ(dc.GetBkMode(), OPAQUE);
    EXPECT_EQ(dc.GetTextAlign(), TA_LEFT | TA_TOP);
    EXPECT_EQ(dc.GetCurrentPosition(), CPoint(3, 4));
    CRect box;
    dc.GetClipBox(&box);
    EXPECT_EQ(box, CRect(0, 0, 20, 20));
    EXPECT_FALSE(dc.RestoreDC(saved)); // already restored

    // A second CDC on the same handle shares the state, as the engine's wrapper does.
    CDC* other = CDC::FromHandle(dc.m_hDC);
    EXPECT_EQ(other->GetCurrentPen(), &red);
    other->LineTo(3, 14);
    EXPECT_EQ(px(img, 3, 10), kRed);
}

TEST(GdiState, AHandleThatNamesNoLiveObjectIsRefused)
{
    CPen live(PS_SOLID, 1, kRed);
    EXPECT_EQ(CGdiObject::FromHandle(live.m_hObject), &live);
    CPen deleted(PS_SOLID, 1, kGreen);
    const HGDIOBJ stale = deleted.m_hObject;
    deleted.DeleteObject();
    int notAnObject = 0;
    for (HGDIOBJ h : {stale, HGDIOBJ(std::uintptr_t(0x1234)), HGDIOBJ(&notAnObject)}) {
        EXPECT_EQ(CGdiObject::FromHandle(h), nullptr);
        EXPECT_EQ(CPen::FromHandle(HPEN(h)), nullptr);
        EXPECT_EQ(CBitmap::FromHandle(HBITMAP(h)), nullptr);
        EXPECT_EQ(GetPaletteEntries(HPALETTE(h), 0, 0, nullptr), 0u);
    }
}

TEST(GdiClip, RectsRegionsAndPixels)
{
    QImage img = whiteImage(30, 30);
    CImageDC dc(img);
    EXPECT_EQ(dc.IntersectClipRect(10, 10, 20, 20), SIMPLEREGION);
    const CRect all(0, 0, 30, 30);
    dc.FillSolidRect(&all, kRed);
    EXPECT_EQ(inkBox(img), CRect(10, 10, 20, 20));
    EXPECT_EQ(dc.ExcludeClipRect(12, 12, 14, 14), COMPLEXREGION);
    dc.FillSolidRect(&all, kBlue);
    EXPECT_EQ(px(img, 13, 13), kRed);
    EXPECT_EQ(px(img, 15, 15), kBlue);
    EXPECT_EQ(dc.GetPixel(13, 13), CLR_INVALID); // outside the clip
    EXPECT_EQ(dc.GetPixel(15, 15), kBlue);

    CPen pen(PS_SOLID, 1, kGreen);
    dc.SelectObject(&pen);
    dc.MoveTo(0, 18);
    dc.LineTo(30, 18);
    EXPECT_EQ(px(img, 9, 18), kWhite);
    EXPECT_EQ(px(img, 10, 18), kGreen);
    EXPECT_EQ(px(img, 20, 18), kWhite);

    CRgn tri;
    const POINT pts[] = {{0, 0}, {29, 0}, {0, 29}};
    ASSERT_TRUE(tri.CreatePolygonRgn(pts, 3, ALTERNATE));
    dc.SelectClipRgn(&tri);
    EXPECT_EQ(dc.SetPixel(2, 2, kBlack), kBlack);
    EXPECT_EQ(dc.SetPixel(27, 27, kBlack), CLR_INVALID);
    EXPECT_EQ(px(img, 27, 27), kWhite);
    dc.SelectClipRgn(nullptr);
    EXPECT_EQ(dc.GetPixel(27, 27), kWhite);
    EXPECT_EQ(dc.GetPixel(30, 0), CLR_INVALID); // outside the device
}

// Text: the reference point of each alignment, opaque cells, rotation by escapement.
TEST(GdiText, AlignmentAndBackground)
{
    struct Case
    {
        UINT align;
        int dx0, dy0; // text box relative to the point, in units of the extent
    };
    // left/top: box right and below; right/bottom: left and above; centre: around x.
    const Case cases[] = {{TA_LEFT | TA_TOP, 0, 0}, {TA_RIGHT | TA_BOTTOM, -2, -2}, {TA_CENTER | TA_TOP, -1, 0},
                          {TA_LEFT | TA_BASELINE, 0, -1}};
    for (const Case& c : cases) {
        QImage img = whiteImage(200, 100);
        CImageDC dc(img);
        CFont font;
        font.CreateFont(-20, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Arial");
        dc.SelectObject(&font);
        dc.SetBkMode(TRANSPARENT);
        dc.SetTextAlign(c.align);
        const CSize ext = dc.GetTextExtent(CString(L"Hxg"));
        TEXTMETRICW tm;
        ASSERT_TRUE(dc.GetTextMetrics(&tm));
        EXPECT_EQ(ext.cy, tm.tmHeight);
        EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, 20); // negative height: character height
        dc.TextOut(100, 50, CString(L"Hxg"));
        const CRect ink = inkBox(img);
        ASSERT_FALSE(ink.IsRectEmpty());
        CRect cell;
        cell.left = 100 + (c.dx0 == 0 ? 0 : c.dx0 == -1 ? -ext.cx / 2 : -ext.cx);
        cell.right = cell.left + ext.cx;
        cell.top = c.dy0 == 0 ? 50 : c.dy0 == -2 ? 50 - ext.cy : 50 - tm.tmAscent;
        cell.bottom = cell.top + ext.cy;
        cell.InflateRect(1, 1);
        EXPECT_GE(ink.left, cell.left) << c.align;
        EXPECT_LE(ink.right, cell.right) << c.align;
        EXPECT_GE(ink.top, cell.top) << c.align;
        EXPECT_LE(ink.bottom, cell.bottom) << c.align;
        EXPECT_GT(ink.Width(), ext.cx / 2);
    }

    // OPAQUE fills the text cell with the background colour.
    QImage img = whiteImage(200, 60);
    CImageDC dc(img);
    CFont font;
    font.CreatePointFont(100, L"MS Shell Dlg", &dc);
    dc.SelectObject(&font);
    dc.SetBkMode(OPAQUE);
    dc.SetBkColor(kGreen);
    dc.TextOut(10, 10, CString(L"Test"));
    const CSize ext = dc.GetTextExtent(CString(L"Test"));
    EXPECT_EQ(px(img, 10, 10), kGreen);
    EXPECT_EQ(px(img, 10 + ext.cx - 1, 10 + ext.cy - 1), kGreen);
    EXPECT_EQ(px(img, 10 + ext.cx, 10), kWhite);
}

TEST(GdiText, EscapementRotatesAboutTheReferencePoint)
{
    QImage img = whiteImage(100, 200);
    CImageDC dc(img);
    LOGFONTW lf;
    lf.lfHeight = -16;
    lf.lfEscapement = lf.lfOrientation = 900;
    std::wcscpy(lf.lfFaceName, L"Tahoma");
    CFont font;
    ASSERT_TRUE(font.CreateFontIndirect(&lf));
    dc.SelectObject(&font);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextAlign(TA_LEFT | TA_BOTTOM);
    const CSize ext = dc.GetTextExtent(CString(L"Rotated"));
    dc.TextOut(50, 150, CString(L"Rotated"));
    const CRect ink = inkBox(img);
    // Reading upwards from (50, 150), the text's bottom to the right of the point.
    EXPECT_GT(ink.Height(), ink.Width());
    EXPECT_GE(ink.left, 50 - ext.cy - 1);
    EXPECT_LE(ink.right, 51);
    EXPECT_LE(ink.bottom, 151);
    EXPECT_GE(ink.top, 150 - ext.cx - 1);
}

TEST(GdiText, DrawTextFormats)
{
    QImage img = whiteImage(200, 60);
    CImageDC dc(img);
    CFont font;
    font.CreateFont(-12, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Tahoma");
    dc.SelectObject(&font);
    dc.SetBkMode(TRANSPARENT);
    const CSize ext = dc.GetTextExtent(CString(L"Title"));
    CRect r(0, 10, 200, 60);
    const int h = dc.DrawText(CString(L"Ti&tle"), &r, DT_CENTER | DT_SINGLELINE | DT_TOP);
    EXPECT_EQ(h, ext.cy);
    const CRect ink = inkBox(img);
    EXPECT_NEAR(ink.left + ink.Width() / 2.0, 100, 3);
    EXPECT_GE(ink.top, 10);
    EXPECT_LE(ink.bottom, 10 + ext.cy);

    CRect calc(0, 0, 0, 0);
    dc.DrawText(CString(L"Title"), &calc, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    EXPECT_EQ(calc, CRect(0, 0, ext.cx, ext.cy));
    CRect two(0, 0, 0, 0);
    EXPECT_EQ(dc.DrawText(CString(L"a\nb"), &two, DT_CALCRECT), 2 * ext.cy);
}

// Missing faces fall back to an installed one; every size still has sane metrics.
TEST(GdiText, FaceFallback)
{
    QImage img = whiteImage(10, 10);
    CImageDC dc(img);
    for (const wchar_t* face : {L"Arial", L"MS Shell Dlg", L"Tahoma", L"Courier New", L"Times New Roman", L""}) {
        CFont font;
        font.CreateFont(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, face);
        dc.SelectObject(&font);
        TEXTMETRICW tm;
        ASSERT_TRUE(dc.GetTextMetrics(&tm));
        EXPECT_GE(tm.tmHeight, 11);
        EXPECT_LT(tm.tmHeight, 22);
        EXPECT_GT(tm.tmAveCharWidth, 2);
        EXPECT_GT(dc.GetTextExtent(CString(L"abc")).cx, 0);
    }
}

TEST(GdiBlit, BitBltAndTransparentBlt)
{
    QImage img = whiteImage(20, 20, 0xFF00FF00); // green
    CImageDC dc(img);
    CDC mem;
    ASSERT_TRUE(mem.CreateCompatibleDC(&dc));
    CBitmap bmp;
    ASSERT_TRUE(bmp.CreateCompatibleBitmap(&dc, 4, 4));
    CBitmap* old = mem.SelectObject(&bmp);
    ASSERT_NE(old, nullptr);
    const CRect all(0, 0, 4, 4);
    mem.FillSolidRect(&all, RGB(255, 0, 255));
    mem.SetPixel(1, 1, kRed);
    mem.SetPixel(2, 3, kBlue);
    BITMAP bm;
    ASSERT_TRUE(bmp.GetBitmap(&bm));
    EXPECT_EQ(bm.bmWidth, 4);
    EXPECT_EQ(bm.bmHeight, 4);

    EXPECT_TRUE(dc.TransparentBlt(2, 2, 4, 4, &mem, 0, 0, 4, 4, RGB(255, 0, 255)));
    EXPECT_EQ(px(img, 3, 3), kRed);
    EXPECT_EQ(px(img, 4, 5), kBlue);
    EXPECT_EQ(px(img, 2, 2), kGreen);
    EXPECT_EQ(px(img, 5, 5), kGreen);
    // Stretched twice: each source pixel becomes a 2 x 2 block.
    EXPECT_TRUE(dc.TransparentBlt(10, 10, 8, 8, &mem, 0, 0, 4, 4, RGB(255, 0, 255)));
    EXPECT_EQ(px(img, 12, 12), kRed);
    EXPECT_EQ(px(img, 13, 13), kRed);
    EXPECT_EQ(px(img, 14, 12), kGreen);

    EXPECT_TRUE(dc.BitBlt(0, 14, 4, 4, &mem, 0, 0, SRCCOPY));
    EXPECT_EQ(px(img, 0, 14), RGB(255, 0, 255));
    EXPECT_EQ(px(img, 1, 15), kRed);
    // A bitmap is selected into one DC at a time.
    CDC mem2;
    mem2.CreateCompatibleDC(&dc);
    EXPECT_EQ(mem2.SelectObject(&bmp), nullptr);
    mem.SelectObject(old);
    EXPECT_NE(mem2.SelectObject(&bmp), nullptr);
    EXPECT_EQ(mem2.GetPixel(1, 1), kRed);
}

TEST(GdiBlit, StretchAndRegions)
{
    QImage src = whiteImage(2, 2);
    src.setPixel(0, 0, 0xFFFF0000);
    src.setPixel(1, 1, 0xFF0000FF);
    CImageDC sdc(src);
    QImage img = whiteImage(10, 10, 0xFF00FF00);
    CImageDC dc(img);
    EXPECT_TRUE(dc.StretchBlt(0, 0, 6, 6, &sdc, 0, 0, 2, 2, SRCCOPY));
    EXPECT_EQ(px(img, 2, 2), kRed);
    EXPECT_EQ(px(img, 3, 2), kWhite);
    EXPECT_EQ(px(img, 3, 3), kBlue);
    EXPECT_EQ(px(img, 5, 5), kBlue);
    EXPECT_EQ(px(img, 6, 6), kGreen);
    // A source block partly outside the source transfers only what exists.
    EXPECT_TRUE(dc.BitBlt(7, 7, 5, 5, &sdc, 1, 1, SRCCOPY));
    EXPECT_EQ(px(img, 7, 7), kBlue);
    EXPECT_EQ(px(img, 8, 8), kGreen);

    CRgn a, b, c;
    a.CreateRectRgn(0, 0, 10, 10);
    b.CreateRectRgn(5, 5, 15, 15);
    c.CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(c.CombineRgn(&a, &b, RGN_AND), SIMPLEREGION);
    CRect box;
    c.GetRgnBox(&box);
    EXPECT_EQ(box, CRect(5, 5, 10, 10));
    EXPECT_EQ(c.CombineRgn(&a, &b, RGN_OR), COMPLEXREGION);
    EXPECT_TRUE(c.PtInRegion(12, 12));
    EXPECT_FALSE(c.PtInRegion(12, 2));
    EXPECT_EQ(c.CombineRgn(&a, &b, RGN_DIFF), COMPLEXREGION);
    EXPECT_FALSE(c.PtInRegion(7, 7));
    // A polygon region holds the pixels that Polygon fills.
    const POINT tri[] = {{1, 1}, {9, 2}, {4, 9}};
    CRgn t;
    t.CreatePolygonRgn(tri, 3, ALTERNATE);
    QImage r1 = whiteImage(12, 12), r2 = whiteImage(12, 12);
    CBrush brush(kRed);
    {
        CImageDC d1(r1);
        d1.FillRgn(&t, &brush);
        CImageDC d2(r2);
        d2.SelectStockObject(NULL_PEN);
        d2.SelectObject(&brush);
        d2.Polygon(tri, 3);
    }
    EXPECT_EQ(r1, r2);
    EXPECT_EQ(px(r1, 1, 1), kRed);
}

TEST(GdiText, UpdateCpExtTextOutAndNullTargets)
{
    QImage img = whiteImage(200, 40);
    CImageDC dc(img);
    CFont font;
    font.CreateFont(-14, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Tahoma");
    dc.SelectObject(&font);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextAlign(TA_UPDATECP);
    dc.MoveTo(10, 5);
    dc.TextOut(0, 0, CString(L"ab"));
    EXPECT_EQ(dc.GetCurrentPosition(), CPoint(10 + dc.GetTextExtent(CString(L"ab")).cx, 5));
    dc.SetTextAlign(TA_LEFT | TA_TOP);
    dc.SetBkColor(kBlue);
    const CRect r(100, 10, 150, 30);
    dc.ExtTextOut(100, 10, ETO_OPAQUE | ETO_CLIPPED, &r, CString(L"clipped text that is long"));
    EXPECT_EQ(px(img, 149, 29), kBlue);
    EXPECT_EQ(inkBox(img.copy(150, 0, 50, 40)), CRect()); // nothing beyond the clip

    QImage none;
    CImageDC nothing(none); // draws on nothing, fails nothing
    nothing.TextOut(0, 0, CString(L"x"));
    nothing.LineTo(5, 5);
    EXPECT_TRUE(none.isNull());
}

TEST(GdiShapes, AlphaFillAndAntiAliasedPolyline)
{
    QImage img = whiteImage(20, 20);
    CImageDC dc(img);
    const CRect r(0, 0, 10, 10);
    dc.FillAlphaRect(&r, RGB(0, 0, 0), 128);
    EXPECT_NEAR(GetRValue(px(img, 5, 5)), 127, 1);
    EXPECT_EQ(px(img, 10, 10), kWhite);
    CPen pen(PS_SOLID, 1, kBlack);
    dc.SelectObject(&pen);
    const POINT pts[] = {{10, 12}, {19, 17}};
    dc.PolylineAA(pts, 2);
    bool partial = false;
    for (int y = 10; y < 20; ++y)
        for (int x = 10; x < 20; ++x) {
            const int v = GetRValue(px(img, x, y));
            partial = partial || (v > 20 && v < 235);
        }
    EXPECT_TRUE(partial); // blended edge pixels
}

TEST(GdiDevice, CapsAndStockObjects)
{
    QImage img = whiteImage(64, 32);
    CImageDC dc(img);
    EXPECT_EQ(dc.GetDeviceCaps(LOGPIXELSX), 96);
    EXPECT_EQ(dc.GetDeviceCaps(LOGPIXELSY), 96);
    EXPECT_EQ(dc.GetDeviceCaps(HORZRES), 64);
    EXPECT_EQ(dc.GetDeviceCaps(VERTRES), 32);
    EXPECT_EQ(dc.GetDeviceCaps(NUMCOLORS), -1);
    EXPECT_EQ(dc.GetDeviceCaps(PLANES), 1);
    EXPECT_FALSE(dc.IsPrinting());
    QImage mono = whiteImage(4, 4);
    CImageDC mdc(mono, true);
    EXPECT_EQ(mdc.GetDeviceCaps(NUMCOLORS), 2);

    PALETTEENTRY pal[20];
    EXPECT_EQ(GetPaletteEntries(static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), 0, 20, pal), 20u);
    // The standard colours the engine's curve and pie sequences index.
    struct Entry
    {
        int index;
        BYTE r, g, b;
    };
    for (const Entry& e : {Entry{0, 0, 0, 0}, Entry{1, 128, 0, 0}, Entry{5, 128, 0, 128}, Entry{7, 192, 192, 192},
                           Entry{12, 128, 128, 128}, Entry{13, 255, 0, 0}, Entry{14, 0, 255, 0}, Entry{16, 0, 0, 255},
                           Entry{19, 255, 255, 255}}) {
        EXPECT_EQ(pal[e.index].peRed, e.r) << e.index;
        EXPECT_EQ(pal[e.index].peGreen, e.g) << e.index;
        EXPECT_EQ(pal[e.index].peBlue, e.b) << e.index;
    }
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), kWhite);
    EXPECT_EQ(GetSysColor(COLOR_WINDOWTEXT), kBlack);
    EXPECT_EQ(MulDiv(8, 96, 72), 11);
    EXPECT_EQ(MulDiv(-8, 96, 72), -11);
    EXPECT_EQ(MulDiv(1, 1, 0), -1);

    // Null brush leaves the interior alone.
    dc.SelectStockObject(NULL_BRUSH);
    dc.SelectStockObject(BLACK_PEN);
    QImage before = img.copy();
    dc.Rectangle(0, 0, 10, 10);
    EXPECT_EQ(px(img, 5, 5), kWhite);
    EXPECT_EQ(px(img, 0, 5), kBlack);
}

// The printer: its resolution in the caps, pixel reads refused, drawing lands in the PDF.
TEST(GdiPrinter, PdfAt600Dpi)
{
    const QString path = QDir::tempPath() + QStringLiteral("/tellan_gdi_%1.pdf").arg(::getpid());
    {
        QPdfWriter writer(path);
        writer.setResolution(600);
        writer.setPageSize(QPageSize(QPageSize::A4));
        CPrinterDC dc(writer);
        EXPECT_TRUE(dc.IsPrinting());
        EXPECT_EQ(dc.GetDeviceCaps(LOGPIXELSX), 600);
        EXPECT_EQ(dc.GetDeviceCaps(LOGPIXELSY), 600);
        EXPECT_EQ(dc.GetDeviceCaps(HORZRES), writer.width());
        EXPECT_GT(dc.GetDeviceCaps(HORZRES), 4000); // A4 at 600 dpi, less the margins
        EXPECT_FALSE(dc.CanReadPixels());
        EXPECT_EQ(dc.GetPixel(10, 10), CLR_INVALID);

        CFont font;
        font.CreateFont(-MulDiv(10, 600, 72), 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Tahoma");
        dc.SelectObject(&font);
        TEXTMETRICW tm;
        dc.GetTextMetrics(&tm);
        EXPECT_GT(tm.tmHeight, 80); // a 10 point font is about 83 pixels at 600 dpi
        dc.StartDoc(L"gdi test");
        dc.StartPage();
        CPen pen(PS_SOLID, 6, kBlue);
        dc.SelectObject(&pen);
        dc.Rectangle(600, 600, 3000, 2000);
        dc.TextOut(700, 700, CString(L"Printed"));
        QImage img = whiteImage(8, 8);
        img.setPixel(2, 2, 0xFFFF0000);
        CImageDC src(img);
        EXPECT_TRUE(dc.BitBlt(100, 100, 8, 8, &src, 0, 0, SRCCOPY));
        EXPECT_TRUE(dc.TransparentBlt(200, 100, 80, 80, &src, 0, 0, 8, 8, kWhite));
        CDC mem;
        EXPECT_TRUE(mem.CreateCompatibleDC(&dc));
        EXPECT_EQ(mem.GetDeviceCaps(LOGPIXELSX), 600);
        EXPECT_FALSE(src.BitBlt(0, 0, 8, 8, &dc, 0, 0, SRCCOPY)); // a printer cannot be read
        dc.EndPage();
        dc.StartPage();
        dc.TextOut(700, 700, CString(L"Page two"));
        dc.EndPage();
        dc.EndDoc();
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray data = f.readAll();
    EXPECT_TRUE(data.startsWith("%PDF"));
    EXPECT_GE(data.count("/Type /Page\n") + data.count("/Type /Page "), 2);
    f.close();
    QFile::remove(path);
}

TEST(GdiWindow, ClientDCDrawsIntoTheBackingImage)
{
    CBackingWidget w;
    int paints = 0;
    w.setPaintHandler([&](CDC* dc, const CRect& client) {
        ++paints;
        dc->FillSolidRect(&client, kBlue);
    });
    w.resize(50, 40);
    w.show();
    EXPECT_EQ(w.backingImage().size(), QSize(50, 40));
    EXPECT_GE(paints, 1);
    EXPECT_EQ(px(w.backingImage(), 49, 39), kBlue);
    {
        CClientDC dc(&w);
        dc.SetPixel(3, 3, kRed);
        w.resize(60, 40); // deferred until the DC ends
        EXPECT_EQ(w.backingImage().size(), QSize(50, 40));
    }
    EXPECT_EQ(w.backingImage().size(), QSize(60, 40));
    EXPECT_EQ(px(w.backingImage(), 59, 0), kBlue);
}

} // namespace

// Wide solid pens on the pixels: a line covers exactly its width about its centre, its ends
// are round, and a path cut into more segments paints the same pixels (the union of their
// round-ended shapes), inside the clip only.
TEST(GdiLines, WidePensCoverTheirWidthWithRoundEnds)
{
    for (int width : {2, 3, 4, 5}) {
        QImage img = whiteImage(60, 60);
        CImageDC dc(img);
        CPen pen(PS_SOLID, width, kBlue);
        dc.SelectObject(&pen);
        dc.MoveTo(10, 10);
        dc.LineTo(40, 10);
        dc.MoveTo(50, 20);
        dc.LineTo(50, 50);
        int rows = 0, cols = 0;
        for (int y = 0; y < 30; ++y) rows += px(img, 25, y) == kBlue;
        for (int x = 40; x < 60; ++x) cols += px(img, x, 35) == kBlue;
        EXPECT_EQ(rows, width) << width;
        EXPECT_EQ(cols, width) << width;
        EXPECT_EQ(px(img, 40, 10), kBlue) << width;          // the end point itself, and round
        EXPECT_EQ(px(img, 40 + width / 2 + 1, 10), kWhite) << width;
    }
    const POINT path[] = {{4, 30}, {20, 8}, {21, 40}, {21, 12}, {45, 44}, {52, 44}};
    const POINT pieces[] = {{4, 30}, {12, 19}, {20, 8}, {21, 40}, {21, 30}, {21, 12}, {33, 28}, {45, 44}, {52, 44}};
    for (int width : {2, 3, 6}) {
        QImage a = whiteImage(60, 60), b = whiteImage(60, 60), c = whiteImage(60, 60);
        CPen pen(PS_SOLID, width, kBlue);
        {
            CImageDC dc(a);
            dc.SelectObject(&pen);
            dc.Polyline(path, 6);
        }
        {
            CImageDC dc(b);
            dc.SelectObject(&pen);
            dc.MoveTo(pieces[0]);
            for (int i = 1; i < 9; ++i) dc.LineTo(pieces[i]);
        }
        EXPECT_TRUE(a == b) << width;
        {
            CImageDC dc(c);
            dc.SelectObject(&pen);
            dc.IntersectClipRect(10, 10, 30, 30);
            dc.Polyline(path, 6);
        }
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 60; ++x) {
                const bool inside = x >= 10 && x < 30 && y >= 10 && y < 30;
                ASSERT_EQ(px(c, x, y), inside ? px(a, x, y) : kWhite) << width << " " << x << "," << y;
            }
    }
}
