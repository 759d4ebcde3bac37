// Scoped selections and saved states of the drawing context: what comes back when a block ends.
#include <memory>

#include "platform/gdi/scoped.h"
#include "platform/gdi/targets.h"
#include "support/gui.h"
#include "support/pixels.h"

using namespace tellan::test;

using tellan::gdi::ScopedSaveDC;
using tellan::gdi::ScopedSelect;

namespace {

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kWhite = RGB(255, 255, 255);

// A row of pixels drawn with the DC's current pen.
COLORREF lineColour(CDC& dc, QImage& img, int y)
{
    dc.MoveTo(0, y);
    dc.LineTo(10, y);
    return px(img, 5, y);
}

} // namespace

TEST(ScopedSelect, EveryKindComesBackInNestedOrder)
{
    QImage img = whiteImage(20, 20);
    CImageDC dc(img);
    CPen red(PS_SOLID, 1, kRed), green(PS_SOLID, 1, kGreen);
    CBrush blue(kBlue);
    CFont font;
    LOGFONTW lf{};
    lf.lfHeight = -12;
    ASSERT_TRUE(font.CreateFontIndirect(&lf));
    dc.SelectObject(&red);
    CBrush* brushBefore = dc.GetCurrentBrush();
    CFont* fontBefore = dc.GetCurrentFont();
    {
        ScopedSelect a(&dc, &green);
        ScopedSelect b(&dc, &blue);
        ScopedSelect c(&dc, &font);
        EXPECT_TRUE(a.selected() && b.selected() && c.selected());
        EXPECT_EQ(dc.GetCurrentPen(), &green);
        {
            ScopedSelect stock(&dc, NULL_PEN);
            EXPECT_TRUE(stock.selected());
            EXPECT_EQ(lineColour(dc, img, 1), kWhite);
        }
        EXPECT_EQ(lineColour(dc, img, 2), kGreen);
        EXPECT_EQ(dc.GetCurrentBrush(), &blue);
        EXPECT_EQ(dc.GetCurrentFont(), &font);
    }
    EXPECT_EQ(dc.GetCurrentPen(), &red);
    EXPECT_EQ(dc.GetCurrentBrush(), brushBefore);
    EXPECT_EQ(dc.GetCurrentFont(), fontBefore);

    // An early return leaves through the guard too.
    auto drawAndLeave = [&](bool early)
    {
        ScopedSelect g(&dc, &green);
        if (early) return;
        dc.MoveTo(0, 3);
    };
    drawAndLeave(true);
    EXPECT_EQ(dc.GetCurrentPen(), &red);

    // Bitmaps go into memory DCs only; the memory DC gets its own bitmap back.
    CBitmap bmp;
    ASSERT_TRUE(bmp.CreateBitmap(4, 4, 1, 32, nullptr));
    {
        ScopedSelect refused(&dc, &bmp);
        EXPECT_FALSE(refused.selected());
    }
    CDC mem;
    ASSERT_TRUE(mem.CreateCompatibleDC(&dc));
    CBitmap* own = mem.GetCurrentBitmap();
    {
        ScopedSelect taken(&mem, &bmp);
        EXPECT_TRUE(taken.selected());
        EXPECT_EQ(mem.GetCurrentBitmap(), &bmp);
    }
    EXPECT_EQ(mem.GetCurrentBitmap(), own);
}

// The object selected before the guard comes back although its wrapper died in between (a
// wrapper handed back by SelectObject does not keep such an object alive).
TEST(ScopedSelect, PreviousObjectOutlivesItsWrapper)
{
    QImage img = whiteImage(20, 20);
    CImageDC dc(img);
    CPen green(PS_SOLID, 1, kGreen);
    {
        auto red = std::make_unique<CPen>(PS_SOLID, 1, kRed);
        dc.SelectObject(red.get());
    } // the red pen lives on in the DC only
    {
        ScopedSelect g(&dc, &green);
        EXPECT_EQ(lineColour(dc, img, 1), kGreen);
    }
    EXPECT_EQ(lineColour(dc, img, 2), kRed);
}

TEST(ScopedSelect, NothingToSelectRestoresNothing)
{
    QImage img = whiteImage(20, 20);
    CImageDC dc(img);
    CPen red(PS_SOLID, 1, kRed);
    dc.SelectObject(&red);
    CPen never; // no object behind the wrapper
    CPen deleted(PS_SOLID, 1, kGreen);
    deleted.DeleteObject();
    for (CGdiObject* obj : {static_cast<CGdiObject*>(nullptr), static_cast<CGdiObject*>(&never),
                            static_cast<CGdiObject*>(&deleted)})
    {
        ScopedSelect g(&dc, obj);
        EXPECT_FALSE(g.selected());
        EXPECT_EQ(dc.GetCurrentPen(), &red);
    }
    ScopedSelect noDc(nullptr, &red);
    EXPECT_FALSE(noDc.selected());
    EXPECT_EQ(lineColour(dc, img, 1), kRed);
}

TEST(ScopedSaveDC, StateComesBackAtTheEndOfTheBlock)
{
    QImage img = whiteImage(20, 20);
    CImageDC dc(img);
    CPen red(PS_SOLID, 1, kRed);
    dc.SelectObject(&red);
    dc.SetTextColor(kBlue);
    dc.MoveTo(3, 4);
    {
        ScopedSaveDC saved(&dc);
        EXPECT_EQ(saved.index(), 1);
        ScopedSaveDC inner(&dc);
        EXPECT_EQ(inner.index(), 2);
        CPen green(PS_SOLID, 1, kGreen);
        dc.SelectObject(&green);
        dc.SetTextColor(kGreen);
        dc.SetBkMode(TRANSPARENT);
        dc.IntersectClipRect(0, 0, 5, 5);
        dc.MoveTo(0, 0);
    }
    EXPECT_EQ(dc.GetCurrentPen(), &red);
    EXPECT_EQ(dc.GetTextColor(), kBlue);
    EXPECT_EQ(dc.GetBkMode(), OPAQUE);
    EXPECT_EQ(dc.GetCurrentPosition(), CPoint(3, 4));
    CRect box;
    dc.GetClipBox(&box);
    EXPECT_EQ(box, CRect(0, 0, 20, 20));
    EXPECT_FALSE(dc.RestoreDC(1)); // nothing left on the stack
    ScopedSaveDC none(nullptr);
    EXPECT_EQ(none.index(), 0);
}
