// Private to the drawing layer: the objects behind the handles and the device behind an HDC.
#pragma once

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/gdi/dc.h"

class QPdfWriter;
class CBackingWidget;

namespace tellan::gdi {

enum class Kind { Pen, Brush, Font, Bitmap, Region, Palette };

struct GdiData : std::enable_shared_from_this<GdiData>
{
    // Each object is known to the registry of live objects while it exists, so that a handle
    // is only ever resolved through it (lockHandle).
    explicit GdiData(Kind k);
    virtual ~GdiData();
    Kind kind;
    CGdiObject* owner = nullptr; // the wrapper that created it, while it lives
};

struct PenData : GdiData
{
    PenData() : GdiData(Kind::Pen) {}
    int style = PS_SOLID;   // PS_STYLE_MASK part
    int width = 0;          // 0 and 1 draw one pixel
    COLORREF color = 0;
    bool geometric = false;
    int cap = PS_ENDCAP_ROUND;
    int join = PS_JOIN_ROUND;
    std::vector<int> dashes; // on, off, ... in pixels; empty = solid
};

struct BrushData : GdiData
{
    BrushData() : GdiData(Kind::Brush) {}
    UINT style = BS_SOLID;
    COLORREF color = 0;
    int hatch = 0;
};

struct FontData : GdiData
{
    FontData() : GdiData(Kind::Font) {}
    LOGFONTW lf;
    QFont qfont() const; // built once, on first use (needs a QGuiApplication)
    mutable std::once_flag once;
    mutable QFont font;
    static QFont build(const LOGFONTW& lf);
};

struct BitmapData : GdiData
{
    BitmapData() : GdiData(Kind::Bitmap) {}
    QImage image; // Format_RGB32
    bool mono = false;
    HDC__* selectedInto = nullptr;
};

struct RegionData : GdiData
{
    RegionData() : GdiData(Kind::Region) {}
    QRegion rgn;
};

struct PaletteData : GdiData
{
    PaletteData() : GdiData(Kind::Palette) {}
    std::vector<PALETTEENTRY> entries;
};

// Shared pointer of a live object from its handle or wrapper; null when gone or of the
// wrong kind.
std::shared_ptr<GdiData> lockHandle(HGDIOBJ h);
std::shared_ptr<GdiData> lockObject(const CGdiObject* obj);
std::shared_ptr<GdiData> stockData(int index);
// The wrapper to hand out for an object: its owner while it lives, else a temporary one.
CGdiObject* wrapperFor(const std::shared_ptr<GdiData>& d);

QColor toQColor(COLORREF c);
inline QRgb toQRgb(COLORREF c)
{
    return 0xFF000000u | ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}
inline COLORREF fromQRgb(QRgb p)
{
    return ((p >> 16) & 0xFFu) | (p & 0xFF00u) | ((p & 0xFFu) << 16);
}

// A region of the pixels that GDI fills for a polygon (pixel (x, y) inside, top-left rule).
QRegion polygonRegion(const POINT* pts, int n, int fillMode);

struct DcState
{
    std::shared_ptr<GdiData> pen, brush, font, bitmap;
    QRegion clip;
    bool hasClip = false;
    quint64 clipSerial = 0;
    CPoint pos;
    COLORREF text = 0x000000;
    COLORREF bk = 0xFFFFFF;
    int bkMode = OPAQUE;
    UINT align = TA_LEFT | TA_TOP;
    int rop2 = R2_COPYPEN;
    int polyFill = ALTERNATE;
    int graphicsMode = GM_COMPATIBLE;
};

} // namespace tellan::gdi

struct HDC__
{
    enum class Type { Image, Memory, Printer };

    HDC__(Type t);
    ~HDC__();

    Type type;
    bool printing = false;
    bool mono = false;
    QImage* image = nullptr;         // raster target
    QPdfWriter* writer = nullptr;    // printer target
    QImage scratch;                  // the target when the caller's image is null
    bool pageEnded = false;
    int dpiFrom = 96;                // LOGPIXELS of raster targets (memory DCs: of their reference)
    tellan::gdi::DcState st;
    std::vector<tellan::gdi::DcState> saved;
    std::shared_ptr<tellan::gdi::BitmapData> defaultBitmap; // memory DCs

    // Raster access, valid while `image` is the target.
    uchar* bits = nullptr;
    qsizetype bpl = 0;
    int width = 0, height = 0;
    int dashPos = 0; // position in the pen's dash pattern, reset by MoveTo

    // The clip as rectangles within the device, rebuilt when the clip changes.
    quint64 rasterClipSerial = ~0ull;
    std::vector<QRect> clipRects;
    QRect clipBounds;
    const std::vector<QRect>& rasterClip();
    QRegion deviceRegion() const; // the clip, or the whole device
    QRect deviceRect() const;

    // The painter on the current target, begun on first use; its clip follows the state.
    QPainter& painter();
    void endPainter();
    void retarget(); // after the bitmap of a memory DC changed
    QPainter m_painter;
    quint64 painterClipSerial = ~0ull;

    bool raster() const { return image != nullptr && bits != nullptr; }
    bool inClip(int x, int y);
};
