// The engine's drawing basics: colour flags, blending, anti-aliased lines, translucent fills,
// device scaling, styled pens, text styles, fonts and the device-context wrapper.
#include <QDir>
#include <QFile>
#include <climits>
#include <vector>
#include <QPdfWriter>

#include "graph/cdcmeta.h"
#include "platform/diag.h"
#include "platform/gdi/targets.h"
#include "support/gui.h"
#include "support/pixels.h"

using namespace tellan::test;

namespace {

constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kBlack = 0x000000;
constexpr COLORREF kBlue = 0xFF0000;
constexpr COLORREF kRed = 0x0000FF;

struct PdfPage
{
    QString path = QDir::tempPath() + QStringLiteral("/tellan_cdcmeta_%1.pdf").arg(::getpid());
    QPdfWriter writer{path};
    PdfPage() { writer.setResolution(600); }
    ~PdfPage() { QFile::remove(path); }
};

TEST(ColourFlags, Resolution)
{
    struct Case
    {
        COLORREF c;
        bool printing;
        COLORREF text, back;
    };
    const COLORREF sysText = GetSysColor(COLOR_WINDOWTEXT), sysBack = GetSysColor(COLOR_WINDOW);
    const Case cases[] = {
        {kBlue | GCOLOR_AUTO, false, sysText, sysBack}, // the flag wins over the colour bits
        {kBlue | GCOLOR_AUTO, true, kBlack, kWhite},
        {kBlue | GCOLOR_NONE, false, sysText, sysBack},
        {GCOLOR_NONE, true, kBlack, kWhite},
        {GCOLOR_AUTO | GCOLOR_NONE, true, kBlack, kWhite},
        {kBlue, false, kBlue, kBlue},
        {kBlue, true, kBlue, kBlue},
        {0x08123456, false, 0x08123456, 0x08123456}, // other high bits are not flags
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ResolveTextColor(c.c, c.printing), c.text) << std::hex << c.c;
        EXPECT_EQ(ResolveBackColor(c.c, c.printing), c.back) << std::hex << c.c;
    }
}

TEST(CDCMetaBlend, Table)
{
    struct Case
    {
        COLORREF a, b;
        BYTE f;
        COLORREF expected;
    };
    const Case cases[] = {
        {kBlack, kWhite, 0, kBlack},
        {kBlack, kWhite, 255, kWhite},
        {kBlack, kWhite, 64, 0x3F3F3F},  // avg(a, avg(a, b))
        {kBlack, kWhite, 128, 0x7F7F7F}, // avg(b, a)
        {kBlack, kWhite, 191, 0xBEBEBE}, // avg(b, avg(b, a))
        {kBlack, kWhite, 100, 0x636363}, // 255 * 100 / 256 per channel
        {RGB(10, 20, 30), RGB(200, 100, 50), 100, RGB(84, 51, 37)},
        // The packed average keeps 0x80 where the per-channel formula would give 0x7F.
        {0x808080, 0x808080, 128, 0x808080},
        {kWhite, kBlue, 128, 0xFE7F7F},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CDCMeta::BlendColor(c.a, c.b, c.f), c.expected)
            << std::hex << c.a << " " << c.b << " " << std::dec << int(c.f);
}

TEST(CDCMetaAA, HorizontalLinePaintsTwoRowsAndClearsTheThird)
{
    QImage img = whiteImage(12, 10, 0xFFFF0000); // red
    CImageDC dc(img);
    CDCMeta meta(&dc);
    meta.MoveTo(2, 5);
    meta.AALineTo(8, 5, kBlack, kWhite);
    EXPECT_EQ(meta.GetCurrentPosition(), CPoint(8, 5));
    for (int x = 2; x < 8; ++x) {
        EXPECT_EQ(px(img, x, 5), kBlack) << x;
        EXPECT_EQ(px(img, x, 4), kBlack) << x;
        EXPECT_EQ(px(img, x, 6), kWhite) << x;
        EXPECT_EQ(px(img, x, 3), kRed) << x;
        EXPECT_EQ(px(img, x, 7), kRed) << x;
    }
    EXPECT_EQ(px(img, 8, 5), kRed); // end point not plotted
    EXPECT_EQ(px(img, 1, 5), kRed);
    const QImage before = img.copy();
    meta.AALineTo(8, 5, kBlack, kWhite); // to the current position: nothing
    EXPECT_EQ(img, before);
}

TEST(CDCMetaAA, ShallowLineWeights)
{
    QImage img = whiteImage(8, 6, 0xFFFF0000);
    CImageDC dc(img);
    CDCMeta meta(&dc);
    meta.MoveTo(0, 0);
    meta.AALineTo(4, 2, kBlack, kWhite);
    // g = 128: rows alternate between a full and a half step.
    struct Probe
    {
        int x, y;
        int grey; // -1: untouched
    };
    const Probe probes[] = {{0, 0, 0}, {0, 1, 255}, {1, 0, 0}, {1, 1, 127}, {2, 1, 0}, {2, 2, 255},
                            {2, 0, 0}, {3, 1, 0},   {3, 2, 127}, {3, 0, 128}, {4, 2, -1}, {4, 1, -1}};
    for (const Probe& p : probes) {
        const COLORREF want = p.grey < 0 ? kRed : RGB(p.grey, p.grey, p.grey);
        EXPECT_EQ(px(img, p.x, p.y), want) << p.x << "," << p.y;
    }
    // Drawn the other way round, the x order of the loop is the same and so are the pixels.
    QImage back = whiteImage(8, 6, 0xFFFF0000);
    CImageDC dc2(back);
    CDCMeta meta2(&dc2);
    meta2.MoveTo(4, 2);
    meta2.AALineTo(0, 0, kBlack, kWhite);
    EXPECT_EQ(back, img);
    EXPECT_EQ(meta2.GetCurrentPosition(), CPoint(0, 0));
}

TEST(CDCMetaAA, SteepLineUsesColumns)
{
    QImage img = whiteImage(6, 8, 0xFFFF0000);
    CImageDC dc(img);
    CDCMeta meta(&dc);
    meta.MoveTo(3, 1);
    meta.AALineTo(3, 6, RGB(0, 0, 255), RGB(0, 255, 0));
    for (int y = 1; y < 6; ++y) {
        EXPECT_EQ(px(img, 3, y), RGB(0, 0, 255));
        EXPECT_EQ(px(img, 2, y), RGB(0, 0, 255));
        EXPECT_EQ(px(img, 4, y), RGB(0, 255, 0));
    }
    EXPECT_EQ(px(img, 3, 6), kRed);
}

// Bands tint only the pixels of exactly the background colour.
TEST(CDCMetaTranslucent, TintsOnlyBackgroundPixels)
{
    QImage img = whiteImage(40, 30);
    CImageDC dc(img);
    CPen pen(PS_SOLID, 1, kBlack);
    dc.SelectObject(&pen);
    dc.MoveTo(0, 15);
    dc.LineTo(40, 15);
    {
        CDCMeta meta(&dc);
        meta.TranslucentFillRect(30, 25, 10, 5, kBlue, kWhite, 128); // corners in either order
    }
    const COLORREF tinted = CDCMeta::BlendColor(kWhite, kBlue, 128);
    EXPECT_EQ(px(img, 10, 5), tinted);
    EXPECT_EQ(px(img, 29, 24), tinted);
    EXPECT_EQ(px(img, 20, 15), kBlack);
    EXPECT_EQ(px(img, 30, 10), kWhite);
    EXPECT_EQ(px(img, 9, 10), kWhite);
    EXPECT_EQ(px(img, 20, 25), kWhite);
    // The wrapper's end restored the caller's background colour, which the fill changed.
    EXPECT_EQ(dc.GetBkColor(), kWhite);

    // A chart without a background passes GCOLOR_NONE: on screen that is the window colour.
    QImage none = whiteImage(10, 10);
    CImageDC dcn(none);
    CDCMeta(&dcn).TranslucentFillRect(0, 0, 5, 5, kBlue, GCOLOR_NONE, 128);
    EXPECT_EQ(px(none, 2, 2), CDCMeta::BlendColor(GetSysColor(COLOR_WINDOW), kBlue, 128));

    // No background pixel under the band: nothing changes.
    QImage full = whiteImage(20, 20, 0xFF00FF00);
    CImageDC dc2(full);
    const QImage before = full.copy();
    CDCMeta(&dc2).TranslucentFillRect(2, 2, 18, 18, kBlue, kWhite, 128);
    EXPECT_EQ(full, before);

    // A monochrome device gets no band.
    QImage mono = whiteImage(20, 20);
    CImageDC dc3(mono, true);
    CDCMeta meta3(&dc3);
    EXPECT_TRUE(meta3.IsMonochrome());
    meta3.TranslucentFillRect(2, 2, 18, 18, kBlue, kWhite, 128);
    EXPECT_EQ(inkBox(mono), CRect());
}

TEST(CDCMetaBitmap, CopyToBitmapHoldsThePixels)
{
    QImage img = whiteImage(20, 20);
    img.setPixel(5, 6, 0xFF0000FF); // blue
    CImageDC dc(img);
    CDCMeta meta(&dc);
    std::unique_ptr<CBitmap> bmp(meta.CopyToBitmap(CRect(4, 4, 10, 12)));
    ASSERT_TRUE(bmp);
    EXPECT_EQ(bmp->GetBitmapDimension(), CSize(6, 8));
    const QImage copy = bmp->toImage();
    EXPECT_EQ(px(copy, 1, 2), kBlue);
    EXPECT_EQ(px(copy, 0, 0), kWhite);

    PdfPage page;
    CPrinterDC printer(page.writer);
    CDCMeta pmeta(&printer);
    EXPECT_EQ(pmeta.CopyToBitmap(CRect(0, 0, 10, 10)), nullptr); // nothing to read on paper
    pmeta.TranslucentFillRect(0, 0, 100, 100, kBlue, kWhite, 128); // laid over instead
}

TEST(Scaling, ScreenUnchangedPrinterAt600Dpi)
{
    QImage img = whiteImage(4, 4);
    CImageDC screen(img);
    for (int v : {-7, 0, 1, 5, 1000}) {
        EXPECT_EQ(ScaleX(&screen, v), v);
        EXPECT_EQ(ScaleY(&screen, v), v);
        EXPECT_EQ(ScaleXY(&screen, v), v);
    }
    PdfPage page;
    CPrinterDC printer(page.writer);
    struct Case
    {
        int v, scaled;
    };
    for (const Case& c : {Case{5, 31}, Case{1, 6}, Case{3, 18}, Case{-5, -31}, Case{0, 0}, Case{16, 100}}) {
        EXPECT_EQ(ScaleX(&printer, c.v), c.scaled) << c.v;
        EXPECT_EQ(ScaleY(&printer, c.v), c.scaled) << c.v;
        EXPECT_EQ(ScaleXY(&printer, c.v), c.scaled) << c.v;
    }
    // A size past an int's range (a wild profile value) stops at the range's end.
    EXPECT_EQ(ScaleX(&printer, INT_MAX / 2), INT_MAX);
    EXPECT_EQ(ScaleY(&printer, INT_MIN / 2), INT_MIN);
    EXPECT_EQ(ScaleXY(&printer, INT_MAX / 4), INT_MAX);
    // Through the wrapper too: it copies the printing flag.
    CDCMeta meta(&printer);
    EXPECT_TRUE(meta.IsPrinting());
    EXPECT_EQ(ScaleX(&meta, 5), 31);
}

TEST(StylePen, DashPatterns)
{
    struct Case
    {
        int style;
        std::vector<int> pattern; // on, off, ...
    };
    const Case cases[] = {{0, {}}, {1, {17, 7}}, {2, {2, 4}}, {3, {8, 7, 2, 7}}};
    for (const Case& c : cases) {
        QImage img = whiteImage(80, 4);
        CImageDC dc(img);
        dc.SetBkMode(TRANSPARENT);
        CPen pen;
        CreateStylePen(pen, &dc, c.style, 1, kBlue);
        dc.SelectObject(&pen);
        dc.MoveTo(0, 1);
        dc.LineTo(80, 1);
        int total = 0;
        for (int v : c.pattern)
            total += v;
        for (int x = 0; x < 80; ++x) {
            bool on = true;
            if (total) {
                int pos = x % total;
                for (size_t k = 0; k < c.pattern.size(); ++k) {
                    if (pos < c.pattern[k]) {
                        on = k % 2 == 0;
                        break;
                    }
                    pos -= c.pattern[k];
                }
            }
            EXPECT_EQ(px(img, x, 1), on ? kBlue : kWhite) << "style " << c.style << " x " << x;
        }
    }
    // Style 0 is a solid pen of the given width.
    QImage wide = whiteImage(40, 40);
    CImageDC dc(wide);
    CPen pen;
    CreateStylePen(pen, &dc, 0, 5, kRed);
    dc.SelectObject(&pen);
    dc.MoveTo(5, 20);
    dc.LineTo(35, 20);
    EXPECT_EQ(px(wide, 20, 18), kRed);
    EXPECT_EQ(px(wide, 20, 22), kRed);
    EXPECT_EQ(px(wide, 20, 23), kWhite);
}

// On a printer dashes and hatches keep their size on paper: sized up with the resolution as
// pen widths are (drawn here into a memory context of a 600 dpi printer, which can be read).
TEST(StylePen, DashesAndHatchesScaleWithThePrinter)
{
    PdfPage page;
    CPrinterDC printer(page.writer);
    CDC mem;
    ASSERT_TRUE(mem.CreateCompatibleDC(&printer));
    mem.m_bPrinting = TRUE;
    CBitmap bmp;
    ASSERT_TRUE(bmp.CreateBitmap(400, 100, 1, 32, nullptr));
    mem.SelectObject(&bmp);
    mem.FillSolidRect(0, 0, 400, 100, kWhite);
    mem.SetBkMode(TRANSPARENT);
    CPen pen;
    CreateStylePen(pen, &mem, 1, 0, kBlue); // width 0: one device pixel, so the pattern shows alone
    mem.SelectObject(&pen);
    mem.MoveTo(0, 5);
    mem.LineTo(400, 5);
    const QImage img = bmp.toImage();
    // 17 on and 7 off on the screen: 106 and 43 device pixels at 600 dpi.
    EXPECT_EQ(px(img, 105, 5), kBlue);
    EXPECT_EQ(px(img, 106, 5), kWhite);
    EXPECT_EQ(px(img, 148, 5), kWhite);
    EXPECT_EQ(px(img, 149, 5), kBlue);

    CBrush hatch(HS_HORIZONTAL, kBlack);
    RECT r{0, 20, 400, 100};
    mem.FillRect(&r, &hatch);
    const QImage filled = bmp.toImage();
    // One line in the pattern's 8 rows, each of them 6 device rows high: runs of 6 black rows
    // 48 rows apart (runs cut by the fill's edges aside).
    std::vector<int> starts, lengths;
    for (int y = 20; y < 100; ++y) {
        if (px(filled, 200, y) != kBlack) continue;
        if (starts.empty() || starts.back() + lengths.back() != y) {
            starts.push_back(y);
            lengths.push_back(0);
        }
        ++lengths.back();
    }
    ASSERT_FALSE(starts.empty());
    for (size_t i = 0; i < starts.size(); ++i)
        if (starts[i] > 20 && starts[i] + lengths[i] < 100) {
            EXPECT_EQ(lengths[i], 6) << starts[i];
        }
    for (size_t i = 1; i < starts.size(); ++i) EXPECT_EQ(starts[i] - starts[i - 1], 48);
}

TEST(GraphText, DefaultsAndSetters)
{
    G_graphText t;
    EXPECT_EQ(t.GetText(), CString());
    EXPECT_EQ(t.GetFace(), CString(L"Tahoma"));
    EXPECT_EQ(t.GetSize(), 8);
    EXPECT_EQ(t.GetAttr(), 0u);
    t.SetFont(L"Verdana", -3, GTXT_BOLD);
    EXPECT_EQ(t.GetFace(), CString(L"Verdana"));
    EXPECT_EQ(t.GetSize(), 8);
    EXPECT_EQ(t.GetAttr(), GTXT_BOLD);
    t.SetFont(nullptr, 0, 0);
    EXPECT_EQ(t.GetFace(), CString(L"Tahoma"));
    EXPECT_EQ(t.GetSize(), 8);
    t.Set(L"Title", L"Courier New", 12, GTXT_ITALIC);
    t.SetAttr(GTXT_UNDERLINE);
    G_graphText copy(t);
    EXPECT_EQ(copy.GetText(), CString(L"Title"));
    EXPECT_EQ(copy.GetFace(), CString(L"Courier New"));
    EXPECT_EQ(copy.GetSize(), 12);
    EXPECT_EQ(copy.GetAttr(), GTXT_UNDERLINE);
    copy.SetText(nullptr);
    EXPECT_TRUE(copy.GetText().IsEmpty());
    G_graphText& self = copy;
    copy = self;
    EXPECT_EQ(copy.GetFace(), CString(L"Courier New"));
}

TEST(FontEx, CreationFromAttributes)
{
    QImage img = whiteImage(10, 10);
    CImageDC dc(img);
    struct Case
    {
        DWORD attr;
        LONG weight, escapement;
        BYTE italic, underline;
        bool rotated;
    };
    const Case cases[] = {
        {0, 400, 0, 0, 0, false},
        {GTXT_BOLD | GTXT_THIN, 700, 0, 0, 0, false},
        {GTXT_THIN | GTXT_ITALIC, 100, 0, 1, 0, false},
        {GTXT_UNDERLINE, 400, 0, 0, 1, false},
        {GTXT_VERT90, 400, 900, 0, 0, true},
        {GTXT_VERT90 | GTXT_VERT270, 400, 2700, 0, 0, true},
    };
    for (const Case& c : cases) {
        CFontEx f;
        ASSERT_TRUE(f.Create(&dc, L"Tahoma", 8, c.attr));
        EXPECT_EQ(f.LogFont().lfWeight, c.weight) << c.attr;
        EXPECT_EQ(f.LogFont().lfEscapement, c.escapement) << c.attr;
        EXPECT_EQ(f.LogFont().lfOrientation, c.escapement) << c.attr;
        EXPECT_EQ(f.LogFont().lfItalic, c.italic) << c.attr;
        EXPECT_EQ(f.LogFont().lfUnderline, c.underline) << c.attr;
        EXPECT_EQ(f.IsRotated(), c.rotated) << c.attr;
        EXPECT_EQ(f.LogFont().lfHeight, -11); // 8 points at 96 dpi
        EXPECT_EQ(f.LogFont().lfCharSet, DEFAULT_CHARSET);
        EXPECT_GT(f.Metrics().tmHeight, 8);
        EXPECT_GT(f.Metrics().tmAveCharWidth, 0);
    }
    // Creation leaves the device's font as it was.
    EXPECT_EQ(dc.GetCurrentFont()->m_hObject, GetStockObject(SYSTEM_FONT));

    // Size 0 and no face take the settings; long faces are cut to 31 characters.
    CFontEx d(&dc, G_graphText());
    EXPECT_EQ(CString(d.LogFont().lfFaceName), CString(L"Tahoma"));
    CFontEx z;
    z.Create(&dc, nullptr, 0, 0);
    EXPECT_EQ(z.LogFont().lfHeight, -11);
    CFontEx longFace;
    longFace.Create(&dc, L"A face name that is much longer than thirty-one characters", 8, 0);
    EXPECT_EQ(std::wcslen(longFace.LogFont().lfFaceName), 31u);

    // On the printer the same point size is tall in device pixels.
    PdfPage page;
    CPrinterDC printer(page.writer);
    CFontEx p;
    ASSERT_TRUE(p.Create(&printer, L"Tahoma", 8, 0));
    EXPECT_EQ(p.LogFont().lfHeight, -67);
    EXPECT_GT(p.Metrics().tmHeight, 5 * d.Metrics().tmHeight);
}

TEST(FontEx, SelectAndDeselectRestoreTheDevice)
{
    QImage img = whiteImage(10, 10);
    CImageDC dc(img);
    dc.SetTextColor(kRed);
    dc.SetBkColor(0x00FF00);
    dc.SetBkMode(OPAQUE);
    G_graphText style;
    style.SetAttr(GTXT_VERT90);
    CFontEx f(&dc, style);
    f.SelectWithColors(&dc, kBlue, GCOLOR_AUTO);
    EXPECT_EQ(dc.GetCurrentFont(), f.GetFont());
    EXPECT_EQ(dc.GetTextColor(), kBlue);
    EXPECT_EQ(dc.GetBkColor(), GetSysColor(COLOR_WINDOW));
    EXPECT_EQ(dc.GetBkMode(), OPAQUE);
    EXPECT_EQ(dc.GetGraphicsMode(), GM_ADVANCED);
    f.Deselect(&dc);
    EXPECT_EQ(dc.GetTextColor(), kRed);
    EXPECT_EQ(dc.GetBkColor(), 0x00FF00u);
    EXPECT_EQ(dc.GetGraphicsMode(), GM_COMPATIBLE);
    EXPECT_EQ(dc.GetCurrentFont()->m_hObject, GetStockObject(SYSTEM_FONT));

    // GCOLOR_NONE: transparent text, background colour untouched.
    CFontEx g(&dc, G_graphText());
    g.SelectWithColors(&dc, GCOLOR_AUTO, GCOLOR_NONE);
    EXPECT_EQ(dc.GetBkMode(), TRANSPARENT);
    EXPECT_EQ(dc.GetBkColor(), 0x00FF00u);
    EXPECT_EQ(dc.GetTextColor(), GetSysColor(COLOR_WINDOWTEXT));
    EXPECT_EQ(dc.GetGraphicsMode(), GM_COMPATIBLE); // not rotated
    g.Deselect(&dc);
    EXPECT_EQ(dc.GetTextColor(), kRed);
    EXPECT_EQ(dc.GetBkMode(), TRANSPARENT); // the mode is not restored

    // Recreating an existing font re-reads its metrics and keeps it.
    const TEXTMETRICW tm = g.Metrics();
    EXPECT_TRUE(g.Create(&dc, L"Other", 30, GTXT_BOLD));
    EXPECT_EQ(g.Metrics().tmHeight, tm.tmHeight);
    g.Deselect(&dc);
}

TEST(DCMeta, SharesTheDeviceAndRestoresItsState)
{
    QImage img = whiteImage(30, 30);
    CImageDC dc(img);
    CPen callerPen(PS_SOLID, 1, kRed);
    dc.SelectObject(&callerPen);
    dc.SetTextAlign(TA_BASELINE);
    dc.MoveTo(1, 1);
    {
        CDCMeta meta(&dc);
        EXPECT_EQ(meta.m_hDC, dc.m_hDC);
        EXPECT_FALSE(meta.IsPrinting());
        EXPECT_FALSE(meta.IsMonochrome());
        CPen pen(PS_SOLID, 1, kBlue);
        meta.SelectObject(&pen);
        CBrush brush(kBlack);
        meta.SelectObject(&brush);
        meta.SetTextAlign(TA_RIGHT);
        meta.IntersectClipRect(0, 0, 20, 20);
        meta.DrawRectOutline(CRect(2, 2, 10, 8));
        EXPECT_EQ(meta.GetCurrentPosition(), CPoint(2, 2));
    } // pen and brush die here, selected; the wrapper's end puts the caller's back
    EXPECT_EQ(px(img, 2, 2), kBlue);
    EXPECT_EQ(px(img, 10, 8), kBlue); // the outline runs through all four corners
    EXPECT_EQ(px(img, 10, 2), kBlue);
    EXPECT_EQ(px(img, 2, 8), kBlue);
    EXPECT_EQ(dc.GetCurrentPen(), &callerPen);
    EXPECT_EQ(dc.GetCurrentBrush()->m_hObject, GetStockObject(WHITE_BRUSH));
    EXPECT_EQ(dc.GetTextAlign(), TA_BASELINE);
    EXPECT_EQ(dc.GetCurrentPosition(), CPoint(1, 1));
    CRect box;
    dc.GetClipBox(&box);
    EXPECT_EQ(box, CRect(0, 0, 30, 30));
    // The caller's DC still owns its handle and draws.
    dc.LineTo(1, 20);
    EXPECT_EQ(px(img, 1, 10), kRed);
}

// Curves hand over coordinates clamped millions of pixels off the device.  Such a line gives
// the pixels that the same line gives where all of it lies on a device, and costs no more
// than the part that shows.
TEST(CDCMetaAA, FarEndPointsGiveTheWholeLinesPixels)
{
    struct Case
    {
        CPoint from, to; // on a 50 x 50 image
        CPoint shift;    // moves the line fully onto the large image
        CSize large;
    };
    const Case cases[] = {
        {{-5000, 3}, {5000, 40}, {5000, 0}, {10050, 50}},  // shallow, walked across the clip box
        {{40, 6000}, {2, -4000}, {0, 4000}, {50, 10050}},  // steep, drawn bottom-up
        {{-9000, 49}, {9000, -3}, {9000, 0}, {18050, 50}}, // shallow, falling
    };
    for (const Case& c : cases) {
        QImage small = whiteImage(50, 50, 0xFFFF0000);
        {
            CImageDC dc(small);
            CDCMeta meta(&dc);
            meta.MoveTo(c.from);
            meta.AALineTo(c.to.x, c.to.y, kBlack, kWhite);
            EXPECT_EQ(meta.GetCurrentPosition(), c.to);
        }
        QImage large = whiteImage(c.large.cx, c.large.cy, 0xFFFF0000);
        {
            CImageDC dc(large);
            CDCMeta meta(&dc);
            meta.MoveTo(c.from.x + c.shift.x, c.from.y + c.shift.y);
            meta.AALineTo(c.to.x + c.shift.x, c.to.y + c.shift.y, kBlack, kWhite);
        }
        EXPECT_EQ(small, large.copy(c.shift.x, c.shift.y, 50, 50)) << c.from.x << "," << c.from.y;
        EXPECT_NE(inkBox(small, 0xFFFF0000), CRect());
    }

    // Ends four million pixels out, as the engine clamps them: the 8.8 steps must not
    // overflow (a diagonal is steep, g = 256), and a clip keeps the rest untouched.
    QImage img = whiteImage(50, 50, 0xFFFF0000);
    CImageDC dc(img);
    CDCMeta meta(&dc);
    meta.MoveTo(-(1 << 22), -(1 << 22));
    meta.AALineTo(1 << 22, 1 << 22, kBlack, kWhite);
    for (int y = 1; y < 48; ++y) {
        EXPECT_EQ(px(img, y, y), kBlack) << y;
        EXPECT_EQ(px(img, y - 1, y), kBlack) << y;
        EXPECT_EQ(px(img, y + 1, y), kWhite) << y;
        EXPECT_EQ(px(img, y + 2, y), kRed) << y;
    }
    QImage clipped = whiteImage(50, 50, 0xFFFF0000);
    CImageDC dcc(clipped);
    CDCMeta metac(&dcc);
    metac.IntersectClipRect(10, 0, 30, 50);
    metac.MoveTo(-(1 << 22), 20);
    metac.AALineTo(1 << 22, 20, kBlack, kWhite);
    EXPECT_EQ(inkBox(clipped, 0xFFFF0000), CRect(10, 19, 30, 22));
    EXPECT_EQ(px(clipped, 10, 19), kBlack);
    EXPECT_EQ(px(clipped, 29, 21), kWhite);
}

// A band from a value far outside the axis range: its pixels on the device are tinted as for
// a band that ends at the device's edge, without a bitmap of the whole band.
TEST(CDCMetaTranslucent, BandFarBeyondTheDeviceTintsWhatShows)
{
    const COLORREF tinted = CDCMeta::BlendColor(kWhite, kBlue, 128);
    QImage img = whiteImage(60, 50);
    CImageDC dc(img);
    CPen pen(PS_SOLID, 1, kBlack);
    dc.SelectObject(&pen);
    dc.MoveTo(0, 30);
    dc.LineTo(60, 30);
    {
        CDCMeta meta(&dc);
        meta.TranslucentFillRect(-(1 << 28), 10, 1 << 28, 40, kBlue, kWhite, 128);
        meta.IntersectClipRect(0, 0, 60, 5);
        meta.TranslucentFillRect(20, -(1 << 28), 30, 1 << 28, kRed, kWhite, 128);
    }
    EXPECT_EQ(px(img, 0, 10), tinted);
    EXPECT_EQ(px(img, 59, 39), tinted);
    EXPECT_EQ(px(img, 30, 30), kBlack);
    EXPECT_EQ(px(img, 30, 9), kWhite);
    EXPECT_EQ(px(img, 30, 40), kWhite);
    // The second band shows only inside the clip.
    EXPECT_EQ(px(img, 20, 0), CDCMeta::BlendColor(kWhite, kRed, 128));
    EXPECT_EQ(px(img, 29, 4), CDCMeta::BlendColor(kWhite, kRed, 128));
    EXPECT_EQ(px(img, 25, 5), kWhite);
    EXPECT_EQ(px(img, 25, 20), tinted);
    EXPECT_EQ(px(img, 30, 2), kWhite);
}

} // namespace
