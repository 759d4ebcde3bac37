// The device context.  One-pixel lines, pixel access, solid fills and block transfers on
// raster targets are done on the pixels directly, so that they follow GDI's rules exactly
// and fast; everything else goes through QPainter with the coordinate shifts that make Qt's
// sampling match GDI's (see docs/gdi.md).
#include <QFontMetrics>
#include <QPainterPath>
#include <QPdfWriter>
#include <QStaticText>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <numbers>
#include <unordered_map>

#include "gdi_p.h"

using namespace tellan::gdi;

namespace {

// Identifies a clip region, so that a painter or the pixel walker rebuilds only on change.
std::atomic<quint64> g_clipSerial{0};
// Numbers start at 1, which leaves 0 for a DC without a clip region. They are shared by all DCs
// and not handed out twice, so an equal serial means an equal region, also after RestoreDC() has
// brought an older one back.
quint64 nextClipSerial()
{
    return ++g_clipSerial;
}

// Non-owning CDC handed out by CDC::FromHandle.
class TempDC : public CDC
{
public:
    // CDC's destructor calls DeleteDC(), which would delete the handle; detaching first leaves it
    // to its owner.
    ~TempDC() override { Detach(); }
};
// One wrapper per handle, in a map of the calling thread's own. ~HDC__ drops the entry on the
// thread it runs on, so a pointer from FromHandle() must not outlive the handle.
thread_local std::unordered_map<HDC, std::unique_ptr<TempDC>> t_tempDCs;

// The cast is unchecked and the pointer is not tested. The constructor fills pen, brush and font
// with stock objects, and selectData() files an object by its kind and refuses a null one, so the
// three slots stay filled with the right type.
PenData& penOf(HDC__* d)
{
    return static_cast<PenData&>(*d->st.pen);
}
BrushData& brushOf(HDC__* d)
{
    return static_cast<BrushData&>(*d->st.brush);
}
FontData& fontOf(const HDC__* d)
{
    return static_cast<FontData&>(*d->st.font);
}

// Works on the 24 colour bits and returns an opaque pixel. The complements set the high byte too,
// which is why the result is masked once more: R2_NOTMERGEPEN with black on black gives ~0, cut to
// 0xFFFFFF and returned as 0xFFFFFFFF.
quint32 rop2Apply(int rop, quint32 p, quint32 dst)
{
    p &= 0xFFFFFFu;
    dst &= 0xFFFFFFu;
    quint32 r;
    switch (rop) {
    case R2_BLACK: r = 0; break;
    case R2_NOTMERGEPEN: r = ~(p | dst); break;
    case R2_MASKNOTPEN: r = ~p & dst; break;
    case R2_NOTCOPYPEN: r = ~p; break;
    case R2_MASKPENNOT: r = p & ~dst; break;
    case R2_NOT: r = ~dst; break;
    case R2_XORPEN: r = p ^ dst; break;
    case R2_NOTMASKPEN: r = ~(p & dst); break;
    case R2_MASKPEN: r = p & dst; break;
    case R2_NOTXORPEN: r = ~(p ^ dst); break;
    case R2_NOP: r = dst; break;
    case R2_MERGENOTPEN: r = ~p | dst; break;
    case R2_MERGEPENNOT: r = p | ~dst; break;
    case R2_MERGEPEN: r = p | dst; break;
    case R2_WHITE: r = 0xFFFFFFu; break;
    default: r = p; break;
    }
    return 0xFF000000u | (r & 0xFFFFFFu);
}

// Painter colour and composition for a binary raster operation; false when nothing is drawn.
bool applyRop(QPainter& p, int rop, QColor& c)
{
    // For black, white and the inverted pen the colour itself is replaced and then painted
    // normally; the raster modes leave the colour and let Qt combine it with what is there. The
    // mode stays set on the DC's painter, which is why drawTextAt() and FillSolidRect() set
    // SourceOver themselves.
    switch (rop) {
    case R2_NOP: return false;
    case R2_BLACK: c = Qt::black; p.setCompositionMode(QPainter::CompositionMode_SourceOver); break;
    case R2_WHITE: c = Qt::white; p.setCompositionMode(QPainter::CompositionMode_SourceOver); break;
    case R2_NOTCOPYPEN:
        c = QColor(255 - c.red(), 255 - c.green(), 255 - c.blue());
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        break;
    case R2_XORPEN: p.setCompositionMode(QPainter::RasterOp_SourceXorDestination); break;
    case R2_NOTXORPEN: p.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination); break;
    case R2_NOT: p.setCompositionMode(QPainter::RasterOp_NotDestination); break;
    case R2_MASKPEN: p.setCompositionMode(QPainter::RasterOp_SourceAndDestination); break;
    case R2_MERGEPEN: p.setCompositionMode(QPainter::RasterOp_SourceOrDestination); break;
    default: p.setCompositionMode(QPainter::CompositionMode_SourceOver); break;
    }
    return true;
}

// GDI's hatch patterns, one byte per row, bit 0x80 leftmost.
const uchar kHatch[6][8] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF}, // HS_HORIZONTAL
    {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08}, // HS_VERTICAL
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01}, // HS_FDIAGONAL
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80}, // HS_BDIAGONAL
    {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0xFF}, // HS_CROSS
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81}, // HS_DIAGCROSS
};

QBrush makeQBrush(HDC__* d, const BrushData& b)
{
    switch (b.style) {
    case BS_NULL: return Qt::NoBrush;
    case BS_HATCHED: {
        // On a printer (and in its memory contexts) the pattern keeps its size on paper: each of
        // its pixels becomes a block of device pixels, as pen widths scale with the resolution.
        const int dpi = d->writer ? d->writer->resolution() : d->dpiFrom;
        // At 600 dpi k is 6, so the 8 x 8 pattern becomes a 48 x 48 tile, and y / k and x / k lead
        // back to the pattern's own cell. Below 96 dpi the division gives 0, and the lower limit
        // of 1 keeps the tile from being empty.
        const int k = std::max(1, dpi / 96);
        QImage tex(8 * k, 8 * k, QImage::Format_ARGB32_Premultiplied);
        const QRgb fg = toQRgb(b.color);
        // In transparent mode the gaps are fully transparent pixels, so what lies under the hatch
        // shows through.
        const QRgb bg = d->st.bkMode == OPAQUE ? toQRgb(d->st.bk) : 0u;
        for (int y = 0; y < 8 * k; ++y) {
            auto* row = reinterpret_cast<QRgb*>(tex.scanLine(y));
            for (int x = 0; x < 8 * k; ++x)
                row[x] = (kHatch[b.hatch][y / k] & (0x80 >> (x / k))) ? fg : bg;
        }
        return QBrush(tex);
    }
    default: return QBrush(toQColor(b.color));
    }
}

Qt::PenCapStyle qtCap(int cap)
{
    return cap == PS_ENDCAP_FLAT ? Qt::FlatCap : cap == PS_ENDCAP_SQUARE ? Qt::SquareCap : Qt::RoundCap;
}
Qt::PenJoinStyle qtJoin(int join)
{
    return join == PS_JOIN_BEVEL ? Qt::BevelJoin : join == PS_JOIN_MITER ? Qt::MiterJoin : Qt::RoundJoin;
}

bool penIsNull(const PenData& p)
{
    return p.style == PS_NULL;
}

// One pixel wide on a raster device: drawn on the pixels.
bool thinPen(const PenData& p)
{
    return p.width <= 1;
}

QPen makeQPen(HDC__* d, const PenData& p, QColor c)
{
    if (penIsNull(p))
        return Qt::NoPen;
    QPen q(c);
    if (thinPen(p)) {
        q.setWidth(0); // cosmetic: one device pixel
        q.setCapStyle(Qt::FlatCap);
        q.setJoinStyle(Qt::MiterJoin);
    } else {
        q.setWidth(p.width);
        q.setCapStyle(qtCap(p.cap));
        q.setJoinStyle(qtJoin(p.join));
    }
    if (!p.dashes.empty()) {
        QList<qreal> pat;
        // Qt measures dashes in pen widths, while the pen holds them in pixels: a dash of 12 with
        // a pen 4 wide becomes 3. The lower limit below keeps a zero entry from becoming a dash of
        // no length.
        const qreal unit = thinPen(p) ? 1.0 : qreal(p.width);
        for (int v : p.dashes)
            pat << std::max<qreal>(v, 0.01) / unit;
        q.setDashPattern(pat);
    }
    (void)d;
    return q;
}

// Loads pen, raster operation and background into the painter. `draw` comes back false for a null
// pen or R2_NOP, and the painter then holds no pen. makeQPen() is given the colour after
// applyRop(), which may have replaced it.
void setupPainterPen(HDC__* d, QPainter& painter, bool& draw)
{
    const PenData& pen = penOf(d);
    QColor c = toQColor(pen.color);
    draw = !penIsNull(pen) && applyRop(painter, d->st.rop2, c);
    painter.setPen(draw ? makeQPen(d, pen, c) : QPen(Qt::NoPen));
    painter.setBackgroundMode(d->st.bkMode == OPAQUE ? Qt::OpaqueMode : Qt::TransparentMode);
    painter.setBackground(QBrush(toQColor(d->st.bk)));
}

// Fills and boxes far beyond any device are cut to this range first, so that widths and
// heights never overflow; no device comes near it.
constexpr int kCoordLimit = 1 << 28;

// With both edges within 2^28 of zero a width is at most 2^29, which fits an int. The order of the
// edges is kept, so an inverted rectangle stays inverted; clampRect() turns it round as well.
CRect clampCoords(const CRect& r)
{
    auto c = [](int v) { return std::clamp(v, -kCoordLimit, kCoordLimit); };
    return CRect(c(r.left), c(r.top), c(r.right), c(r.bottom));
}

void clampRect(CRect& r)
{
    r = clampCoords(r);
    r.NormalizeRect();
}

// Pixel centres: GDI's pixel (x, y) is Qt's square (x, x + 1) x (y, y + 1).
QPointF centre(int x, int y)
{
    return QPointF(x + 0.5, y + 0.5);
}

// Fills sample pixel centres against the polygon shifted so that a pixel is filled when its
// integer point lies inside, left and top edges included.
constexpr double kFillShift = 0.5 - 1.0 / 32;

} // namespace

// ---- HDC__

HDC__::HDC__(Type t) : type(t)
{
    st.pen = stockData(BLACK_PEN);
    st.brush = stockData(WHITE_BRUSH);
    st.font = stockData(SYSTEM_FONT);
}

HDC__::~HDC__()
{
    // The painter must end before the state goes, since it may be open on the image of the
    // selected bitmap.
    endPainter();
    if (st.bitmap) {
        auto& b = static_cast<BitmapData&>(*st.bitmap);
        // The bitmap can outlive this DC. Clearing the mark lets selectData() accept it elsewhere;
        // the mark is left alone when it names another DC.
        if (b.selectedInto == this)
            b.selectedInto = nullptr;
    }
    t_tempDCs.erase(this);
}

QRect HDC__::deviceRect() const
{
    if (writer)
        return QRect(0, 0, writer->width(), writer->height());
    if (image)
        return QRect(0, 0, image->width(), image->height());
    return {};
}

QRegion HDC__::deviceRegion() const
{
    const QRegion dev(deviceRect());
    return st.hasClip ? st.clip.intersected(dev) : dev;
}

// Returns the clip as rectangles cut to the device and refreshes clipBounds with them, so callers
// read clipBounds after this call. The list is rebuilt when the serial differs: after a change of
// clip, or after retarget() has set the cached serial to ~0.
const std::vector<QRect>& HDC__::rasterClip()
{
    if (rasterClipSerial != st.clipSerial) {
        const QRegion r = deviceRegion();
        clipRects.assign(r.begin(), r.end());
        clipBounds = r.boundingRect();
        rasterClipSerial = st.clipSerial;
    }
    return clipRects;
}

bool HDC__::inClip(int x, int y)
{
    const auto& rects = rasterClip();
    if (!clipBounds.contains(x, y))
        return false;
    // With one rectangle the bounds are the clip itself, so the test above has already decided. An
    // empty clip has empty bounds and was refused there.
    if (rects.size() == 1)
        return true;
    for (const QRect& r : rects)
        if (r.contains(x, y))
            return true;
    return false;
}

// Begins the painter on first use and keeps it open for later calls, so pen, brush, mode and hints
// carry over from one drawing to the next. Setting painterClipSerial to ~0 after begin() forces
// the clip to be applied once, as a fresh painter does not know it.
QPainter& HDC__::painter()
{
    if (!m_painter.isActive()) {
        QPaintDevice* dev = writer ? static_cast<QPaintDevice*>(writer) : static_cast<QPaintDevice*>(image);
        if (dev)
            m_painter.begin(dev);
        m_painter.setRenderHint(QPainter::Antialiasing, false);
        m_painter.setRenderHint(QPainter::TextAntialiasing, true);
        painterClipSerial = ~0ull;
    }
    // While the serial is the same the painter's clip is left alone. ExtTextOut() and DrawText()
    // rely on this: they narrow the clip between save() and restore(), and drawTextAt() asks for
    // the painter again in between.
    if (painterClipSerial != st.clipSerial && m_painter.isActive()) {
        if (st.hasClip)
            m_painter.setClipRegion(st.clip);
        else
            m_painter.setClipping(false);
        painterClipSerial = st.clipSerial;
    }
    return m_painter;
}

void HDC__::endPainter()
{
    if (m_painter.isActive())
        m_painter.end();
}

// Has to run after a change of the selected bitmap: bits, bpl, width and height are copies that
// the pixel routines use without asking the image again. The painter is ended first, as it is open
// on the old image.
void HDC__::retarget()
{
    if (type != Type::Memory)
        return;
    endPainter();
    auto* b = static_cast<BitmapData*>(st.bitmap.get());
    image = b ? &b->image : nullptr;
    mono = b && b->mono;
    // bits() detaches a QImage whose data is shared, so the pointer leads to pixels of this image
    // alone.
    bits = image ? image->bits() : nullptr;
    bpl = image ? image->bytesPerLine() : 0;
    width = image ? image->width() : 0;
    height = image ? image->height() : 0;
    // The device rectangle may have changed while the clip's serial has not, so the cached
    // rectangles are dropped by hand.
    rasterClipSerial = ~0ull;
}

namespace {

// There is no bounds check: callers keep x and y on the device by working within rasterClip(). bpl
// counts bytes, so the row is found on the byte pointer before the cast, and the product is formed
// in qsizetype rather than int.
inline QRgb* pixelAt(HDC__* d, int x, int y)
{
    return reinterpret_cast<QRgb*>(d->bits + qsizetype(y) * d->bpl) + x;
}

// A run of pixels set to one colour: the C library's wide-character fill is vectorised, and a
// wide character is a 32-bit pixel here.
inline void fillPixels(QRgb* p, qsizetype n, QRgb c)
{
    static_assert(sizeof(wchar_t) == sizeof(QRgb));
    if (n > 0)
        std::wmemset(reinterpret_cast<wchar_t*>(p), static_cast<wchar_t>(c), size_t(n));
}

inline void putPixel(HDC__* d, int x, int y, QRgb c, int rop)
{
    QRgb* p = pixelAt(d, x, y);
    *p = rop == R2_COPYPEN ? c : rop2Apply(rop, c, *p);
}

// A one-pixel line from (x0, y0) up to, not including, (x1, y1): one pixel per step along
// the major axis, the minor coordinate rounded to nearest with ties toward the start.  Only
// the steps inside the clip's bounds are walked, so a far-off end point costs nothing.
// Styled pens step through their pattern one pixel at a time (also where clipped); gaps take
// the background colour in OPAQUE mode.
void rasterLine(HDC__* d, int x0, int y0, int x1, int y1)
{
    const PenData& pen = penOf(d);
    const int rop = d->st.rop2;
    if (rop == R2_NOP || penIsNull(pen))
        return;
    const long long dx = (long long)x1 - x0, dy = (long long)y1 - y0;
    if (dx == 0 && dy == 0)
        return;
    // Beyond this the exact stepping could overflow; such lines are shortened to a box that
    // still covers every device, which only matters for coordinates no caller means.
    constexpr long long kLimit = 1ll << 28;
    auto far = [](long long v) { return v > kLimit || v < -kLimit; };
    // This is Liang-Barsky clipping: t runs from 0 at the start to 1 at the end, and the sides of
    // the box raise t0 or lower t1. A line parallel to a side and outside it is dropped. The
    // shortened ends lie within the limit, so the inner call does not take this branch again.
    if (far(x0) || far(y0) || far(x1) || far(y1)) {
        double t0 = 0, t1 = 1;
        const double px[4] = {-double(dx), double(dx), -double(dy), double(dy)};
        const double qx[4] = {double(x0 + kLimit), double(kLimit - x0), double(y0 + kLimit), double(kLimit - y0)};
        for (int k = 0; k < 4; ++k) {
            if (px[k] == 0) {
                if (qx[k] < 0)
                    return;
                continue;
            }
            const double t = qx[k] / px[k];
            if (px[k] < 0)
                t0 = std::max(t0, t);
            else
                t1 = std::min(t1, t);
        }
        if (t0 >= t1)
            return;
        rasterLine(d, int(std::lround(x0 + t0 * dx)), int(std::lround(y0 + t0 * dy)), int(std::lround(x0 + t1 * dx)),
                   int(std::lround(y0 + t1 * dy)));
        return;
    }

    // The major axis is the longer one, so a step moves one pixel along it and at most one across;
    // equal lengths count as x-major. Working with a major coordinate m and a minor one n lets one
    // walk serve all directions.
    const bool xMajor = std::llabs(dx) >= std::llabs(dy);
    const long long steps = xMajor ? std::llabs(dx) : std::llabs(dy);
    const long long minorLen = xMajor ? std::llabs(dy) : std::llabs(dx);
    const int sm = (xMajor ? dx : dy) < 0 ? -1 : 1;
    const int sn = (xMajor ? dy : dx) < 0 ? -1 : 1;
    const long long m0 = xMajor ? x0 : y0, n0 = xMajor ? y0 : x0;

    const bool styled = !pen.dashes.empty();
    int total = 0;
    for (int v : pen.dashes)
        total += v;
    const long long dashBase = d->dashPos;
    // The pattern moves on by the whole line, before clipping can return early, so the next
    // LineTo() continues as if all of it had been drawn. Position 5 in a pattern of 6 plus 10
    // steps gives 15 % 6 = 3.
    if (styled)
        d->dashPos = int((dashBase + steps) % std::max(total, 1));

    const auto& rects = d->rasterClip();
    if (rects.empty())
        return;
    const QRect& cb = d->clipBounds;
    const long long lo = xMajor ? cb.left() : cb.top(), hi = xMajor ? cb.right() : cb.bottom();
    const long long nlo = xMajor ? cb.top() : cb.left(), nhi = xMajor ? cb.bottom() : cb.right();
    // Turns the clip's range along the major axis into step numbers. From x = 0 to 10 with a clip
    // of 3 to 6 these are steps 3 to 6; from 10 down to 0 they are 10 - 6 = 4 to 10 - 3 = 7. The
    // limit steps - 1 leaves out the end point.
    long long iStart = sm > 0 ? lo - m0 : m0 - hi;
    long long iEnd = sm > 0 ? hi - m0 : m0 - lo;
    iStart = std::max(iStart, 0ll);
    iEnd = std::min(iEnd, steps - 1);
    if (iStart > iEnd)
        return;

    const QRgb colour = toQRgb(pen.color);
    const bool opaqueGaps = d->st.bkMode == OPAQUE;
    const QRgb gap = toQRgb(d->st.bk);
    const bool simpleClip = rects.size() == 1;
    // The pattern is walked step by step from the first pixel drawn: dash k, `left` pixels to go.
    size_t k = 0;
    long long left = 0;
    if (styled && total > 0) {
        // With dashes 4 and 2, position 5 and first drawn step 3, pos is 8 % 6 = 2, which lies in
        // dash 0 with 2 pixels to go. As pos is below the total, the loop ends before the pattern
        // is used up.
        long long pos = (dashBase + iStart) % total;
        while (pos >= pen.dashes[k]) {
            pos -= pen.dashes[k];
            k = (k + 1) % pen.dashes.size();
        }
        left = pen.dashes[k] - pos;
    }
    const bool patterned = styled && total > 0;
    // Gives the next pixel's colour and says whether it is drawn. It must be called once per step,
    // also for pixels outside the clip, or the pattern would slip. Odd entries are gaps, and
    // entries of 0 are passed over.
    auto pixelColour = [&](QRgb& c) {
        if (!patterned)
            return true;
        while (left == 0) {
            k = (k + 1) % pen.dashes.size();
            left = pen.dashes[k];
        }
        --left;
        if (k % 2) {
            c = gap;
            return opaqueGaps;
        }
        c = colour;
        return true;
    };

    // This path needs a single clip rectangle and a plain copy, since whole runs are written
    // without reading the pixels below or asking inClip().
    if (minorLen == 0 && simpleClip && rop == R2_COPYPEN) {
        // Horizontal and vertical lines: one row or column of the clip, pixel by pixel.
        const long long n = n0;
        if (n < nlo || n > nhi)
            return;
        const long long m = m0 + sm * iStart, count = iEnd - iStart + 1;
        // For a horizontal line p starts at the left end whichever way the line runs, because
        // fillPixels() goes to the right; a vertical line starts at its first pixel.
        QRgb* p = xMajor ? pixelAt(d, int(std::min(m, m + sm * (count - 1))), int(n)) : pixelAt(d, int(n), int(m));
        if (!patterned && xMajor) {
            fillPixels(p, count, colour);
            return;
        }
        const qsizetype step = xMajor ? sm : qsizetype(sm) * (d->bpl / qsizetype(sizeof(QRgb)));
        if (xMajor && sm < 0)
            p += count - 1; // the walk starts at the right end
        if (!patterned) {
            for (long long i = 0; i < count; ++i, p += step)
                *p = colour;
            return;
        }
        // Dash by dash: a run of the line colour, a run of gap (background or untouched).
        for (long long i = 0; i < count;) {
            while (left == 0) {
                k = (k + 1) % pen.dashes.size();
                left = pen.dashes[k];
            }
            // A run ends with the dash or with the line, whichever comes first. On a walk to the
            // left it is filled from its far end, p - (run - 1), so that it covers the same
            // pixels.
            const long long run = std::min(left, count - i);
            const bool gapRun = k % 2;
            if (!gapRun || opaqueGaps) {
                const QRgb c = gapRun ? gap : colour;
                if (step == 1)
                    fillPixels(p, run, c);
                else if (step == -1)
                    fillPixels(p - (run - 1), run, c);
                else
                    for (long long j = 0; j < run; ++j)
                        p[j * step] = c;
            }
            p += run * step;
            i += run;
            left -= run;
        }
        return;
    }

    const long long den = 2 * steps;
    // num / den is the minor offset and num % den the remainder carried on, so the walk can begin
    // at iStart directly. The - 1 sends ties toward the start: from (0, 0) to (4, 2) num would run
    // 3, 7, 11, 15 with den 8, so y is 0, 0, 1, 1. With coordinates within 2^28 the product is at
    // most 2^59.
    long long num = (steps - 1) + 2 * iStart * minorLen;
    long long n = n0 + sn * (num / den);
    num %= den;
    long long m = m0 + sm * iStart;
    for (long long i = iStart; i <= iEnd; ++i) {
        QRgb c = colour;
        const bool draw = pixelColour(c);
        if (n >= nlo && n <= nhi) {
            const int x = int(xMajor ? m : n), y = int(xMajor ? n : m);
            if (draw && (simpleClip || d->inClip(x, y)))
                putPixel(d, x, y, c, rop);
        } else if (sn > 0 ? n > nhi : n < nlo) {
            // The minor coordinate moves one way, so once past the far side no later pixel can be
            // visible. Leaving early does not disturb the pattern, since dashPos was set before
            // the walk.
            break; // moving away from the clip
        }
        m += sm;
        num += 2 * minorLen;
        if (num >= den) {
            num -= den;
            n += sn;
        }
    }
}

// A chain of one-pixel lines from `from` through pts[0..count), the same pixels as rasterLine
// segment by segment.  With a solid pen copied onto one clip rectangle, a segment whose ends
// both lie inside it needs no clipping and is walked with the pen set up once for all of them,
// as a curve's many short segments are.
void rasterPolyline(HDC__* d, CPoint from, const POINT* pts, int count)
{
    const PenData& pen = penOf(d);
    const bool lean =
        !penIsNull(pen) && pen.dashes.empty() && d->st.rop2 == R2_COPYPEN && d->rasterClip().size() == 1;
    // clipBounds is fresh if rasterClip() was reached in the test above. When an earlier condition
    // failed it may be old, but `inside` is then not asked, since `lean` is tested first.
    const QRect cb = d->clipBounds;
    const QRgb colour = toQRgb(pen.color);
    const qsizetype row = d->bpl / qsizetype(sizeof(QRgb));
    auto inside = [&cb](CPoint p) {
        return p.x >= cb.left() && p.x <= cb.right() && p.y >= cb.top() && p.y <= cb.bottom();
    };
    for (int i = 0; i < count; ++i) {
        const CPoint to(pts[i].x, pts[i].y);
        if (!lean || !inside(from) || !inside(to)) {
            rasterLine(d, from.x, from.y, to.x, to.y);
            from = to;
            continue;
        }
        const int dx = to.x - from.x, dy = to.y - from.y;
        QRgb* p = pixelAt(d, from.x, from.y);
        if (dx == 0) {
            // Vertical, as a dense curve's runs mostly are.
            const qsizetype step = dy < 0 ? -row : row;
            // The end pixel is left out because the next segment starts on it; a segment of no
            // length draws nothing.
            for (int k = std::abs(dy); k > 0; --k, p += step)
                *p = colour;
        } else {
            // rasterLine's walk from its first step: one pixel per step along the major axis,
            // the minor one rounded to nearest with ties toward the start.
            const bool xMajor = std::abs(dx) >= std::abs(dy);
            const int steps = xMajor ? std::abs(dx) : std::abs(dy);
            const int minor = xMajor ? std::abs(dy) : std::abs(dx);
            const qsizetype sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -row : row;
            // Pointer steps per pixel: `major` each time, `across` when the rounded minor
            // coordinate moves. In an image 100 pixels wide, a segment 4 right and 2 down has sx =
            // 1 and sy = 100 and sets the offsets 0, 1, 102 and 103.
            const qsizetype major = xMajor ? sx : sy, across = xMajor ? (dy ? sy : 0) : (dx ? sx : 0);
            const long long den = 2ll * steps;
            long long num = steps - 1;
            for (int k = 0; k < steps; ++k, p += major) {
                *p = colour;
                num += 2ll * minor;
                if (num >= den) {
                    num -= den;
                    p += across;
                }
            }
        }
        from = to;
    }
}

// A wide solid pen with round ends and joins on the pixels: every pixel whose sample point
// (its centre, nudged up and left by 1/256 so that even widths cover exactly their width)
// lies within half the width of the segment.  Each row is one span, so a long line costs
// one span per row; and segments drawn one after another paint exactly the union of their
// round-ended shapes, whichever way a path is cut into segments.
bool roundSolidPen(const PenData& p)
{
    return !thinPen(p) && p.dashes.empty() && (p.style & PS_STYLE_MASK) == PS_SOLID && p.cap == PS_ENDCAP_ROUND &&
           p.join == PS_JOIN_ROUND;
}

void rasterWideLine(HDC__* d, CPoint a, CPoint b)
{
    const PenData& pen = penOf(d);
    if (a == b)
        return; // as GDI and QPainter: a line of no length leaves no mark
    const auto& rects = d->rasterClip();
    if (rects.empty())
        return;
    const QRect& cb = d->clipBounds;
    // A pen 2 wide on x = 10 has its centre at 10.5 and reaches from 9.5 to 11.5, which touches
    // the centres of pixels 9, 10 and 11. With the nudge the sample of pixel 9 is 9.496 and falls
    // out, while 11.496 stays in, so two pixels are covered.
    constexpr double kNudge = 1.0 / 256;
    const double r = pen.width / 2.0, rr = r * r;
    const double ax = a.x + 0.5, ay = a.y + 0.5, bx = b.x + 0.5, by = b.y + 0.5;
    const double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy, rl = r * std::sqrt(len2);
    // These rows are a rough range, wider than the shape and cut to the clip; a row then finds its
    // own span, which may be empty.
    const long long top = std::max<long long>(cb.top(), (long long)std::floor(std::min(ay, by) - r - 1));
    const long long bottom = std::min<long long>(cb.bottom(), (long long)std::ceil(std::max(ay, by) + r + 1));
    const QRgb colour = toQRgb(pen.color);
    const int rop = d->st.rop2;
    const bool simpleClip = rects.size() == 1;
    // A vertical segment (a curve's run in one column) spans the same pixels on every row
    // between its ends.
    const long long x0Band = (long long)std::ceil(ax - r - 0.5 + kNudge);
    const long long x1Band = (long long)std::floor(ax + r - 0.5 + kNudge);
    const double yTop = std::min(ay, by), yBottom = std::max(ay, by);
    for (long long row = top; row <= bottom; ++row) {
        const double sy = double(row) + 0.5 - kNudge;
        if (dx == 0 && sy >= yTop && sy <= yBottom) {
            const long long x0 = std::max<long long>(cb.left(), x0Band), x1 = std::min<long long>(cb.right(), x1Band);
            if (simpleClip && rop == R2_COPYPEN) {
                if (x1 >= x0)
                    fillPixels(pixelAt(d, int(x0), int(row)), x1 - x0 + 1, colour);
                continue;
            }
            for (long long x = x0; x <= x1; ++x)
                if (simpleClip || d->inClip(int(x), int(row)))
                    putPixel(d, int(x), int(row), colour, rop);
            continue;
        }
        // The row's span is gathered from up to three intervals: the two end circles and the band
        // between them. Minimum and maximum may join them because the whole shape is convex, so a
        // row cuts it in one piece.
        double lo = HUGE_VAL, hi = -HUGE_VAL;
        auto add = [&](double l, double h) {
            if (l > h)
                return;
            lo = std::min(lo, l);
            hi = std::max(hi, h);
        };
        // The round ends.
        for (const double* e : {&ax, &bx}) {
            const double ey = sy - (e == &ax ? ay : by);
            if (ey * ey <= rr) {
                const double h = std::sqrt(rr - ey * ey);
                add(*e - h, *e + h);
            }
        }
        // The band between them: within r of the line and between the two ends along it.
        const double oy = sy - ay;
        double l1, h1, l2, h2;
        if (dy == 0) {
            // HUGE_VAL as the start stands for no pixels: combined with the other, finite interval
            // it lies beyond the end, and add() ignores the result. dx and dy cannot both be 0, as
            // a == b has returned above.
            l1 = oy * oy <= rr ? -HUGE_VAL : HUGE_VAL, h1 = HUGE_VAL;
        } else {
            // The two x at which this row is exactly r away from the line through a and b: there
            // dx * oy - dy * (x - ax) equals plus or minus rl, which is r times the length.
            const double u = ax + (dx * oy - rl) / dy, v = ax + (dx * oy + rl) / dy;
            l1 = std::min(u, v), h1 = std::max(u, v);
        }
        if (dx == 0) {
            const double t = dy * oy;
            l2 = t >= 0 && t <= len2 ? -HUGE_VAL : HUGE_VAL, h2 = HUGE_VAL;
        } else {
            // The two x at which the foot of the perpendicular is a or b: there the scalar product
            // of (x - ax, oy) and (dx, dy) is 0 or len2.
            const double u = ax - dy * oy / dx, v = ax + (len2 - dy * oy) / dx;
            l2 = std::min(u, v), h2 = std::max(u, v);
        }
        add(std::max(l1, l2), std::min(h1, h2));
        if (lo > hi)
            continue;
        // Pixels whose nudged centre x + 0.5 - kNudge lies in [lo, hi].
        const long long x0 = std::max<long long>(cb.left(), (long long)std::ceil(lo - 0.5 + kNudge));
        const long long x1 = std::min<long long>(cb.right(), (long long)std::floor(hi - 0.5 + kNudge));
        for (long long x = x0; x <= x1; ++x)
            if (simpleClip || d->inClip(int(x), int(row)))
                putPixel(d, int(x), int(row), colour, rop);
    }
}

// A line with the selected pen, from a to b, end point excluded for one-pixel pens.
// Lines through QPainter continue the pen's dash pattern from the DC's position in it, as
// the one-pixel lines on the pixels do.
void paintSegment(HDC__* d, QPainter& p, CPoint a, CPoint b)
{
    const PenData& pen = penOf(d);
    if (!pen.dashes.empty()) {
        int total = 0;
        for (int v : pen.dashes)
            total += v;
        QPen q = p.pen();
        // Qt counts the offset in pen widths and dashPos counts pixels: position 6 with a pen 4
        // wide is an offset of 1.5.
        q.setDashOffset(d->dashPos / (thinPen(pen) ? 1.0 : double(pen.width)));
        p.setPen(q);
        // The pattern advances by the segment's length rounded to whole pixels, so that dashPos
        // stays an integer; rasterLine() advances by the steps along the major axis instead.
        const double len = std::hypot(double(b.x) - a.x, double(b.y) - a.y);
        if (total > 0)
            d->dashPos = int(std::fmod(d->dashPos + std::round(len), double(total)));
    }
    p.drawLine(centre(a.x, a.y), centre(b.x, b.y));
}

// Three ways are tried in turn: single pixels for a thin pen on a raster target, row spans for a
// wide, round, solid pen that copies, and the painter for the rest, printers included. penPath()
// chooses in the same order, so with the first two a path and a chain of lines go through the same
// code.
void penLine(HDC__* d, CPoint a, CPoint b)
{
    const PenData& pen = penOf(d);
    if (penIsNull(pen))
        return;
    if (d->raster() && thinPen(pen)) {
        rasterLine(d, a.x, a.y, b.x, b.y);
        return;
    }
    if (d->raster() && roundSolidPen(pen) && d->st.rop2 == R2_COPYPEN) {
        rasterWideLine(d, a, b);
        return;
    }
    // A thin pen gets here only off the raster targets, where this keeps a line of no length from
    // leaving a mark, as in rasterLine().
    if (a == b && thinPen(pen))
        return;
    QPainter& p = d->painter();
    bool draw;
    setupPainterPen(d, p, draw);
    if (draw)
        paintSegment(d, p, a, b);
}

void penPath(HDC__* d, const POINT* pts, int n, bool closed)
{
    const PenData& pen = penOf(d);
    if (penIsNull(pen) || n < 2)
        return;
    if (d->raster() && thinPen(pen)) {
        // A corner is set once, since a segment stops short of its end point and the next begins
        // there. This matters for R2_XORPEN, where a second write would undo the first. An open
        // path leaves out its last point.
        for (int i = 1; i < n; ++i)
            rasterLine(d, pts[i - 1].x, pts[i - 1].y, pts[i].x, pts[i].y);
        if (closed)
            rasterLine(d, pts[n - 1].x, pts[n - 1].y, pts[0].x, pts[0].y);
        return;
    }
    if (d->raster() && roundSolidPen(pen) && d->st.rop2 == R2_COPYPEN) {
        // Round ends and joins: the outline is the union of its segments' shapes.
        for (int i = 1; i < n; ++i)
            rasterWideLine(d, pts[i - 1], pts[i]);
        if (closed)
            rasterWideLine(d, pts[n - 1], pts[0]);
        return;
    }
    QPainter& p = d->painter();
    bool draw;
    setupPainterPen(d, p, draw);
    if (!draw)
        return;
    p.setBrush(Qt::NoBrush);
    // With round ends and joins a polyline is the union of its segments: drawing them one by
    // one gives the same pixels as a chain of LineTo.
    if (!closed && !thinPen(pen) && pen.cap == PS_ENDCAP_ROUND && pen.join == PS_JOIN_ROUND) {
        for (int i = 1; i < n; ++i)
            paintSegment(d, p, pts[i - 1], pts[i]);
        return;
    }
    // Other caps and joins need the whole outline in one call, or Qt would put caps where the
    // joins belong.
    QPolygonF poly;
    poly.reserve(n);
    for (int i = 0; i < n; ++i)
        poly << centre(pts[i].x, pts[i].y);
    if (closed)
        p.drawPolygon(poly);
    else
        p.drawPolyline(poly);
}

// Fills [l, r) x [t, b) with a solid colour on the pixels, within the clip.
void rasterFill(HDC__* d, const QRect& r, QRgb c)
{
    // The rectangles of a QRegion do not overlap, so a pixel is written once. One that misses r
    // gives an empty intersection, whose bottom lies above its top, and the inner loop does not
    // run.
    for (const QRect& cr : d->rasterClip()) {
        const QRect a = cr.intersected(r);
        for (int y = a.top(); y <= a.bottom(); ++y)
            fillPixels(pixelAt(d, a.left(), y), a.width(), c);
    }
}

// A solid brush that copies goes straight to the pixels of a raster target; hatches, other raster
// operations and printers go through the painter.
void fillWithBrush(HDC__* d, const QRect& r, const BrushData& b)
{
    if (b.style == BS_NULL || r.isEmpty())
        return;
    if (d->raster() && b.style == BS_SOLID && d->st.rop2 == R2_COPYPEN) {
        rasterFill(d, r, toQRgb(b.color));
        return;
    }
    QPainter& p = d->painter();
    QColor c = toQColor(b.color);
    if (!applyRop(p, d->st.rop2, c))
        return;
    // applyRop() may have replaced the colour, as it does for R2_BLACK, so a solid brush is
    // rebuilt from it in a copy and the caller's brush stays as it is. A hatch keeps its own
    // colours.
    BrushData tmp = b;
    if (b.style == BS_SOLID)
        tmp.color = RGB(c.red(), c.green(), c.blue());
    p.fillRect(r, makeQBrush(d, tmp));
}

// False means there is nothing to fill, because of a null brush or R2_NOP. This and
// setupPainterPen() set the mode from the same raster operation, so a shape drawn in one call has
// one mode for outline and interior.
bool setupPainterBrush(HDC__* d, QPainter& p)
{
    const BrushData& b = brushOf(d);
    if (b.style == BS_NULL) {
        p.setBrush(Qt::NoBrush);
        return false;
    }
    QColor c = toQColor(b.color);
    if (!applyRop(p, d->st.rop2, c))
        return false;
    BrushData tmp = b;
    if (b.style == BS_SOLID)
        tmp.color = RGB(c.red(), c.green(), c.blue());
    p.setBrush(makeQBrush(d, tmp));
    return true;
}

// Angle in degrees of a radial point on the ellipse inscribed in r, Qt's convention
// (counterclockwise from three o'clock, parametric for ellipses).
double ellipseAngle(const QRectF& r, POINT p)
{
    const double cx = r.center().x(), cy = r.center().y();
    const double a = std::max(r.width() / 2, 1e-9), b = std::max(r.height() / 2, 1e-9);
    const double vx = (p.x + 0.5) - cx, vy = -((p.y + 0.5) - cy);
    // Scaling by the other half-axis turns the direction into the parametric angle. In a box 200
    // wide and 100 high, a point 50 right of and 50 above the centre gives atan2(5000, 2500),
    // about 63.4 degrees and not 45. vy was negated above because y grows downward here.
    return std::atan2(vy * a, vx * b) * 180.0 / std::numbers::pi;
}

enum class ArcKind { Arc, Pie };

BOOL arcShape(HDC__* d, ArcKind kind, int x1, int y1, int x2, int y2, POINT s, POINT e)
{
    CRect rc(x1, y1, x2, y2);
    clampRect(rc);
    // A box one pixel wide or high has no extent left once it is reduced to pixel centres; it
    // counts as success with nothing drawn.
    if (rc.Width() < 2 || rc.Height() < 2)
        return TRUE;
    const QRectF box(rc.left + 0.5, rc.top + 0.5, rc.Width() - 1, rc.Height() - 1);
    const double a0 = ellipseAngle(box, s);
    const double a1 = ellipseAngle(box, e);
    double span = a1 - a0;
    // The arc runs counterclockwise from s to e, so the span is brought above 0 and up to 360:
    // from 350 to 10 degrees it is -340, then 20. Qt takes sixteenths of a degree, which makes
    // that 320.
    while (span <= 0)
        span += 360.0;
    while (span > 360.0)
        span -= 360.0;
    if (s == e)
        span = 360.0;
    QPainter& p = d->painter();
    bool drawPen;
    setupPainterPen(d, p, drawPen);
    if (kind == ArcKind::Pie) {
        const bool fill = setupPainterBrush(d, p);
        if (!fill && !drawPen)
            return TRUE;
        p.drawPie(box, int(std::lround(a0 * 16)), int(std::lround(span * 16)));
    } else if (drawPen) {
        p.setBrush(Qt::NoBrush);
        p.drawArc(box, int(std::lround(a0 * 16)), int(std::lround(span * 16)));
    }
    return TRUE;
}

QString textOf(LPCTSTR text, int count)
{
    if (!text)
        return {};
    // A negative count means that the text ends with a null character; with a count given it needs
    // no terminator.
    if (count < 0)
        count = int(std::wcslen(text));
    return QString::fromWCharArray(text, count);
}

QPaintDevice* deviceOf(const HDC__* d)
{
    return d->writer ? static_cast<QPaintDevice*>(d->writer) : static_cast<QPaintDevice*>(d->image);
}

QFontMetrics metricsOf(const HDC__* d)
{
    // Measured for the device itself, because the same font has other advances at a printer's
    // resolution.
    QPaintDevice* dev = deviceOf(d);
    return dev ? QFontMetrics(fontOf(d).qfont(), dev) : QFontMetrics(fontOf(d).qfont());
}

// Laid-out texts of raster targets, by font and text: the axis labels of a live chart are the
// same few texts drawing after drawing, and laying a text out is most of what drawing it costs.
// Raster devices lay a text out the same way whatever their size, so the font description and
// the text are the whole key.  Bounded: cleared when full.
struct LaidOutText
{
    QStaticText text;
    int advance = 0;
};

const LaidOutText& laidOut(const FontData& fd, const QFontMetrics& fm, const QString& s)
{
    thread_local std::unordered_map<QString, LaidOutText> cache;
    QString key;
    key.reserve(s.size() + 48);
    const LOGFONTW& lf = fd.lf;
    // The numbers go in whole, as two 16-bit halves, since a QChar holds 16 bits. A font field
    // that changes the layout has to be part of the key, or texts in two fonts would share an
    // entry.
    for (long v : {long(lf.lfHeight), long(lf.lfWidth), long(lf.lfEscapement), long(lf.lfWeight)})
        key += QChar(ushort(v & 0xFFFF)), key += QChar(ushort((v >> 16) & 0xFFFF));
    key += QChar(ushort(lf.lfItalic | lf.lfUnderline << 1 | lf.lfStrikeOut << 2 | lf.lfQuality << 3));
    key += QChar(ushort(lf.lfPitchAndFamily));
    key += QString::fromWCharArray(lf.lfFaceName);
    // A null character closes the face name, so that face and text cannot run together: without
    // it, face Ab with text c and face A with text bc would make the same key.
    key += QChar(0);
    key += s;
    auto it = cache.find(key);
    if (it != cache.end())
        return it->second;
    // Clearing ends the references handed out before, so a result of laidOut() is good until the
    // next call on this thread. Adding an entry alone would not move the others.
    if (cache.size() >= 2048)
        cache.clear();
    LaidOutText& t = cache[key];
    t.text.setText(s);
    t.text.setTextFormat(Qt::PlainText);
    t.text.setPerformanceHint(QStaticText::AggressiveCaching);
    // Laid out at once with the font it is drawn in and without a transform. drawTextAt() sets an
    // equal font on the painter and uses the cache for unrotated text only, so the prepared layout
    // fits.
    t.text.prepare(QTransform(), fd.qfont());
    t.advance = fm.horizontalAdvance(s);
    return t;
}

// Text at a point: (x, y) is the reference point chosen by `align`; rotated by the font's
// escapement about it.
void drawTextAt(HDC__* d, int x, int y, const QString& s, UINT align, bool opaque)
{
    const FontData& fd = fontOf(d);
    const QFont font = fd.qfont();
    const QFontMetrics fm = metricsOf(d);
    const bool rotated = fd.lf.lfEscapement % 3600 != 0;
    // Raster targets keep their laid-out texts; elsewhere the width is measured only when the
    // alignment needs it.
    const LaidOutText* cached = !rotated && d->raster() && !s.isEmpty() ? &laidOut(fd, fm, s) : nullptr;
    // The horizontal choices share two bits, so the masked value is compared whole: TA_CENTER
    // contains the bit of TA_RIGHT, and testing that bit alone would take centred text for
    // right-aligned. TA_BASELINE and TA_BOTTOM are related in the same way.
    const bool left = (align & TA_CENTER) == TA_LEFT;
    const int w = cached ? cached->advance : (left && !opaque ? 0 : fm.horizontalAdvance(s));
    const int asc = fm.ascent(), desc = fm.descent();
    int dx = 0;
    if ((align & TA_CENTER) == TA_CENTER)
        dx = -(w / 2);
    else if ((align & TA_CENTER) == TA_RIGHT)
        dx = -w;
    int top = 0;
    if ((align & TA_BASELINE) == TA_BASELINE)
        top = -asc;
    else if ((align & TA_BASELINE) == TA_BOTTOM)
        top = -(asc + desc);
    QPainter& p = d->painter();
    if (rotated) {
        p.save();
        p.translate(x, y);
        // The escapement counts tenths of a degree counterclockwise and Qt turns clockwise, hence
        // the sign: 900 becomes -90. The origin has been moved to the reference point, so dx and
        // top stay relative to it.
        p.rotate(-fd.lf.lfEscapement / 10.0);
    } else {
        // Unrotated text needs no saved painter state: the offsets go into the positions.
        dx += x;
        top += y;
    }
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (opaque)
        p.fillRect(QRect(dx, top, w, asc + desc), toQColor(d->st.bk));
    // setupPainterPen() may have left the background mode opaque, and drawText() would then paint
    // a box of its own; the box, if wanted, was filled above.
    p.setBackgroundMode(Qt::TransparentMode);
    if (p.font() != font)
        p.setFont(font);
    p.setPen(toQColor(d->st.text));
    // drawStaticText() takes the top left corner of the text, drawText() the baseline, which lies
    // asc further down.
    if (cached)
        p.drawStaticText(QPoint(dx, top), cached->text);
    else
        p.drawText(QPoint(dx, top + asc), s);
    if (rotated)
        p.restore();
}

int regionKind(const QRegion& r)
{
    if (r.isEmpty())
        return NULLREGION;
    return r.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

} // namespace

// ---- CDC: life cycle

CDC::~CDC()
{
    DeleteDC();
}

CDC* CDC::FromHandle(HDC h)
{
    if (!h)
        return nullptr;
    auto& slot = t_tempDCs[h];
    if (!slot) {
        slot = std::make_unique<TempDC>();
        slot->m_hDC = slot->m_hAttribDC = h;
        slot->m_bPrinting = h->printing;
    }
    return slot.get();
}

BOOL CDC::Attach(HDC h)
{
    // A handle already held is not replaced, since it would be lost without being deleted.
    if (!h || m_hDC)
        return FALSE;
    m_hDC = m_hAttribDC = h;
    return TRUE;
}

HDC CDC::Detach()
{
    HDC h = m_hDC;
    m_hDC = m_hAttribDC = nullptr;
    return h;
}

BOOL CDC::CreateCompatibleDC(CDC* dc)
{
    if (m_hDC)
        return FALSE;
    auto* d = new HDC__(HDC__::Type::Memory);
    // As in GDI, a new memory DC starts with a mono bitmap of one pixel, so that drawing has a
    // target before the program selects its own. It must be in the state before retarget(), which
    // takes the pixel pointer from there.
    auto b = std::make_shared<BitmapData>();
    b->mono = true;
    b->image = QImage(1, 1, QImage::Format_RGB32);
    b->image.fill(Qt::white);
    b->selectedInto = d;
    d->defaultBitmap = b;
    d->st.bitmap = b;
    // The memory DC takes over the resolution of the DC it is made for, also at second hand: one
    // made from a printer's memory DC still gets the printer's dpi. Hatch patterns and
    // GetDeviceCaps() go by it.
    if (dc && dc->m_hDC && dc->m_hDC->writer)
        d->dpiFrom = dc->m_hDC->writer->resolution();
    else if (dc && dc->m_hDC)
        d->dpiFrom = dc->m_hDC->dpiFrom;
    d->retarget();
    m_hDC = m_hAttribDC = d;
    return TRUE;
}

BOOL CDC::DeleteDC()
{
    if (!m_hDC)
        return FALSE;
    HDC h = m_hDC;
    // ~HDC__ erases the handle's TempDC, and that may be this very object. The handles are
    // therefore cleared first, and no member is touched after the delete.
    m_hDC = m_hAttribDC = nullptr;
    delete h;
    return TRUE;
}

// ---- state

int CDC::SaveDC()
{
    if (!m_hDC)
        return 0;
    // The saved copy shares its pen, brush, font and bitmap with the current state, which keeps
    // them alive while they wait. The result is the depth of the stack, counted from 1, and
    // RestoreDC() accepts it.
    m_hDC->saved.push_back(m_hDC->st);
    return int(m_hDC->saved.size());
}

BOOL CDC::RestoreDC(int saved)
{
    HDC d = m_hDC;
    if (!d)
        return FALSE;
    const int n = int(d->saved.size());
    // With three states saved, -1 is index 2, the latest, and 1 is index 0, the first. The state
    // restored and those saved after it are dropped from the stack.
    const int idx = saved < 0 ? n + saved : saved - 1;
    if (idx < 0 || idx >= n)
        return FALSE;
    // Held here so that the old bitmap lives until retarget() has ended the painter that may still
    // be open on its image.
    auto oldBitmap = d->st.bitmap;
    d->st = d->saved[size_t(idx)];
    d->saved.resize(size_t(idx));
    if (d->st.bitmap != oldBitmap) {
        if (oldBitmap)
            static_cast<BitmapData&>(*oldBitmap).selectedInto = nullptr;
        if (d->st.bitmap)
            static_cast<BitmapData&>(*d->st.bitmap).selectedInto = d;
        d->retarget();
    }
    d->dashPos = 0;
    return TRUE;
}

// ---- objects

CGdiObject* CDC::selectData(const std::shared_ptr<GdiData>& data)
{
    // Puts the object in the slot of its kind and returns a wrapper for the one it replaces, which
    // the caller can select again later. A refusal returns null before anything has changed.
    HDC d = m_hDC;
    if (!d || !data)
        return nullptr;
    std::shared_ptr<GdiData> prev;
    switch (data->kind) {
    case Kind::Pen:
        prev = std::exchange(d->st.pen, data);
        d->dashPos = 0;
        break;
    case Kind::Brush: prev = std::exchange(d->st.brush, data); break;
    case Kind::Font: prev = std::exchange(d->st.font, data); break;
    case Kind::Bitmap: {
        if (d->type != HDC__::Type::Memory)
            return nullptr;
        auto& b = static_cast<BitmapData&>(*data);
        // A bitmap is in one DC at a time, since two would work on one image through separate
        // pixel pointers and painters. Selecting it again into the same DC is allowed.
        if (b.selectedInto && b.selectedInto != d)
            return nullptr;
        prev = std::exchange(d->st.bitmap, data);
        if (prev && prev != data)
            static_cast<BitmapData&>(*prev).selectedInto = nullptr;
        b.selectedInto = d;
        d->retarget();
        break;
    }
    default: return nullptr;
    }
    return wrapperFor(prev);
}

template <class T> T* CDC::selectTyped(T* obj, int kind)
{
    auto data = lockObject(obj);
    // The kind check also makes the cast below right: the object replaced comes from the same slot
    // and so has the same kind.
    if (!data || int(data->kind) != kind)
        return nullptr;
    return static_cast<T*>(selectData(data));
}

CPen* CDC::SelectObject(CPen* pen)
{
    return selectTyped(pen, int(Kind::Pen));
}
CBrush* CDC::SelectObject(CBrush* brush)
{
    return selectTyped(brush, int(Kind::Brush));
}
CFont* CDC::SelectObject(CFont* font)
{
    return selectTyped(font, int(Kind::Font));
}
CBitmap* CDC::SelectObject(CBitmap* bitmap)
{
    return selectTyped(bitmap, int(Kind::Bitmap));
}
int CDC::SelectObject(CRgn* rgn)
{
    return SelectClipRgn(rgn);
}
CGdiObject* CDC::SelectObject(CGdiObject* obj)
{
    auto data = lockObject(obj);
    // A region is not held as a selected object but becomes the clip, so there is no former one to
    // return; null does not mean failure here.
    if (data && data->kind == Kind::Region) {
        SelectClipRgn(static_cast<CRgn*>(obj));
        return nullptr;
    }
    return selectData(data);
}
CGdiObject* CDC::SelectStockObject(int index)
{
    return selectData(stockData(index));
}
CPen* CDC::GetCurrentPen() const
{
    return m_hDC ? static_cast<CPen*>(wrapperFor(m_hDC->st.pen)) : nullptr;
}
CBrush* CDC::GetCurrentBrush() const
{
    return m_hDC ? static_cast<CBrush*>(wrapperFor(m_hDC->st.brush)) : nullptr;
}
CFont* CDC::GetCurrentFont() const
{
    return m_hDC ? static_cast<CFont*>(wrapperFor(m_hDC->st.font)) : nullptr;
}
CBitmap* CDC::GetCurrentBitmap() const
{
    return m_hDC && m_hDC->st.bitmap ? static_cast<CBitmap*>(wrapperFor(m_hDC->st.bitmap)) : nullptr;
}

// ---- attributes

#define DC_ATTR(setter, getter, type, field, fail)                                                                   \
    type CDC::setter(type v)                                                                                         \
    {                                                                                                                \
        if (!m_hDC)                                                                                                  \
            return fail;                                                                                             \
        return std::exchange(m_hDC->st.field, v);                                                                    \
    }                                                                                                                \
    type CDC::getter() const { return m_hDC ? m_hDC->st.field : fail; }

// The macro gives a setter that stores the value as it comes and returns the previous one, and a
// getter. Without a DC both return 0.
DC_ATTR(SetTextAlign, GetTextAlign, UINT, align, 0)
DC_ATTR(SetGraphicsMode, GetGraphicsMode, int, graphicsMode, 0)
#undef DC_ATTR

COLORREF CDC::SetTextColor(COLORREF c)
{
    // The high byte is dropped, so a stored colour is never CLR_INVALID, and that value is free to
    // report a missing DC.
    return m_hDC ? std::exchange(m_hDC->st.text, c & 0xFFFFFF) : CLR_INVALID;
}
COLORREF CDC::GetTextColor() const
{
    return m_hDC ? m_hDC->st.text : CLR_INVALID;
}
COLORREF CDC::SetBkColor(COLORREF c)
{
    return m_hDC ? std::exchange(m_hDC->st.bk, c & 0xFFFFFF) : CLR_INVALID;
}
COLORREF CDC::GetBkColor() const
{
    return m_hDC ? m_hDC->st.bk : CLR_INVALID;
}
int CDC::SetBkMode(int mode)
{
    // 0 is not a valid mode, so it can report a refusal. The check keeps other values out of the
    // state, where drawing code only compares with OPAQUE.
    if (!m_hDC || (mode != TRANSPARENT && mode != OPAQUE))
        return 0;
    return std::exchange(m_hDC->st.bkMode, mode);
}
int CDC::GetBkMode() const
{
    return m_hDC ? m_hDC->st.bkMode : 0;
}
int CDC::SetROP2(int rop)
{
    if (!m_hDC || rop < R2_BLACK || rop > R2_WHITE)
        return 0;
    return std::exchange(m_hDC->st.rop2, rop);
}
int CDC::GetROP2() const
{
    return m_hDC ? m_hDC->st.rop2 : 0;
}
int CDC::SetPolyFillMode(int mode)
{
    if (!m_hDC || (mode != ALTERNATE && mode != WINDING))
        return 0;
    return std::exchange(m_hDC->st.polyFill, mode);
}
int CDC::GetPolyFillMode() const
{
    return m_hDC ? m_hDC->st.polyFill : 0;
}

// ---- lines

CPoint CDC::MoveTo(int x, int y)
{
    if (!m_hDC)
        return {};
    // A new position starts a new figure. LineTo() does not reset dashPos, so a styled pattern
    // runs on round the corners of a chain of lines.
    m_hDC->dashPos = 0;
    return std::exchange(m_hDC->st.pos, CPoint(x, y));
}

BOOL CDC::LineTo(int x, int y)
{
    HDC d = m_hDC;
    if (!d)
        return FALSE;
    penLine(d, d->st.pos, CPoint(x, y));
    // The position moves even when nothing was drawn, as with a null pen or a line outside the
    // clip.
    d->st.pos = CPoint(x, y);
    return TRUE;
}

CPoint CDC::GetCurrentPosition() const
{
    return m_hDC ? m_hDC->st.pos : CPoint();
}

BOOL CDC::Polyline(const POINT* points, int count)
{
    HDC d = m_hDC;
    if (!d || !points || count < 2)
        return FALSE;
    // Starts the pattern afresh and leaves the current position alone; PolylineTo() does neither:
    // it continues the pattern and moves the position to the last point.
    d->dashPos = 0;
    penPath(d, points, count, false);
    return TRUE;
}

BOOL CDC::PolylineTo(const POINT* points, int count)
{
    HDC d = m_hDC;
    if (!d || !points || count < 1)
        return FALSE;
    const PenData& pen = penOf(d);
    if (d->raster() && thinPen(pen)) {
        rasterPolyline(d, d->st.pos, points, count);
    } else {
        // The current position goes in front as the first point, so that penPath() sees the whole
        // figure and draws a join, not two ends, at points[0].
        std::vector<POINT> all;
        all.reserve(size_t(count) + 1);
        all.push_back(d->st.pos);
        all.insert(all.end(), points, points + count);
        penPath(d, all.data(), int(all.size()), false);
    }
    d->st.pos = points[count - 1];
    return TRUE;
}

BOOL CDC::Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4)
{
    if (!m_hDC)
        return FALSE;
    return arcShape(m_hDC, ArcKind::Arc, x1, y1, x2, y2, CPoint(x3, y3), CPoint(x4, y4));
}

BOOL CDC::Arc(LPCRECT r, POINT start, POINT end)
{
    return r ? Arc(r->left, r->top, r->right, r->bottom, start.x, start.y, end.x, end.y) : FALSE;
}

BOOL CDC::Pie(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4)
{
    if (!m_hDC)
        return FALSE;
    return arcShape(m_hDC, ArcKind::Pie, x1, y1, x2, y2, CPoint(x3, y3), CPoint(x4, y4));
}

BOOL CDC::Pie(LPCRECT r, POINT start, POINT end)
{
    return r ? Pie(r->left, r->top, r->right, r->bottom, start.x, start.y, end.x, end.y) : FALSE;
}

// ---- filled shapes

BOOL CDC::Rectangle(int x1, int y1, int x2, int y2)
{
    HDC d = m_hDC;
    if (!d)
        return FALSE;
    CRect r(x1, y1, x2, y2);
    clampRect(r);
    if (r.IsRectEmpty())
        return TRUE;
    const PenData& pen = penOf(d);
    // The interior runs to right - 1 and bottom - 1; with a pen the outline covers its edge,
    // without one the filled area is one pixel smaller than the rectangle, as in GDI.
    fillWithBrush(d, QRect(r.left, r.top, r.Width() - 1, r.Height() - 1), brushOf(d));
    if (penIsNull(pen))
        return TRUE;
    if (d->raster() && thinPen(pen)) {
        // The corners are the outermost pixels inside, as right and bottom lie one beyond the
        // shape: a rectangle from 10 to 20 has its edges at 10 and 19. The outline follows the
        // fill so that it lies on top.
        const POINT pts[4] = {{r.left, r.top}, {r.right - 1, r.top}, {r.right - 1, r.bottom - 1}, {r.left, r.bottom - 1}};
        d->dashPos = 0;
        penPath(d, pts, 4, true);
        return TRUE;
    }
    QPainter& p = d->painter();
    bool draw;
    setupPainterPen(d, p, draw);
    if (!draw)
        return TRUE;
    p.setBrush(Qt::NoBrush);
    QRectF box(r.left + 0.5, r.top + 0.5, r.Width() - 1, r.Height() - 1);
    // Moves the outline inward so that the whole pen width stays inside. With a pen 4 wide the
    // inset is 1.5, the centre line lies 2 pixels inside the left edge, and the stroke covers left
    // to left + 4.
    if (pen.style == PS_INSIDEFRAME && pen.width > 1) {
        const qreal h = pen.width / 2.0;
        box.adjust(h - 0.5, h - 0.5, -(h - 0.5), -(h - 0.5));
    }
    p.drawRect(box);
    return TRUE;
}

BOOL CDC::Ellipse(int x1, int y1, int x2, int y2)
{
    HDC d = m_hDC;
    if (!d)
        return FALSE;
    CRect r(x1, y1, x2, y2);
    clampRect(r);
    if (r.IsRectEmpty())
        return TRUE;
    QPainter& p = d->painter();
    bool drawPen;
    setupPainterPen(d, p, drawPen);
    const bool fill = setupPainterBrush(d, p);
    // With a pen the ellipse runs through pixel centres, as the pen covers both sides of it.
    // Without one the box starts on the pixel's edge and is one pixel smaller than the rectangle,
    // as in Rectangle().
    if (drawPen) {
        p.drawEllipse(QRectF(r.left + 0.5, r.top + 0.5, r.Width() - 1, r.Height() - 1));
    } else if (fill) {
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(r.left, r.top, r.Width() - 1, r.Height() - 1));
    }
    return TRUE;
}

BOOL CDC::Polygon(const POINT* points, int count)
{
    HDC d = m_hDC;
    if (!d || !points || count < 2)
        return FALSE;
    if (brushOf(d).style != BS_NULL && count >= 3) {
        QPainter& p = d->painter();
        if (setupPainterBrush(d, p)) {
            p.setPen(Qt::NoPen);
            QPolygonF poly;
            poly.reserve(count);
            // The shift is 0.46875: an edge at 10 moves to 10.46875 and takes in pixel 10, whose
            // centre is 10.5, while a right edge at 20 keeps pixel 19 and leaves out 20.
            for (int i = 0; i < count; ++i)
                poly << QPointF(points[i].x + kFillShift, points[i].y + kFillShift);
            p.drawPolygon(poly, d->st.polyFill == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
        }
    }
    // The outline is drawn after the fill, with a fresh pattern, and closed from the last point to
    // the first. Two points have no area and get the outline only.
    d->dashPos = 0;
    penPath(d, points, count, true);
    return TRUE;
}

void CDC::FillRect(LPCRECT r, CBrush* brush)
{
    HDC d = m_hDC;
    auto data = lockObject(brush);
    if (!d || !r || !data || data->kind != Kind::Brush)
        return;
    // Cut but not turned round: an inverted rectangle counts as empty and draws nothing, unlike in
    // FillSolidRect().
    const CRect rc = clampCoords(*r);
    if (rc.IsRectEmpty())
        return;
    // fillWithBrush() goes by the DC's raster operation, but this call copies whatever is set, so
    // the operation is switched for its duration and put back.
    const int rop = std::exchange(d->st.rop2, R2_COPYPEN);
    fillWithBrush(d, QRect(rc.left, rc.top, rc.Width(), rc.Height()), static_cast<BrushData&>(*data));
    d->st.rop2 = rop;
}

void CDC::FillSolidRect(LPCRECT r, COLORREF c)
{
    HDC d = m_hDC;
    if (!d || !r)
        return;
    // The background colour changes even when the rectangle turns out empty, and it stays changed
    // after the call; later text boxes and the gaps of styled lines use it in OPAQUE mode.
    d->st.bk = c & 0xFFFFFF;
    CRect n = *r; // ExtTextOut's opaque rectangle is normalised; MFC's Draw3dRect relies on it
    clampRect(n);
    if (n.IsRectEmpty())
        return;
    const QRect q(n.left, n.top, n.Width(), n.Height());
    if (d->raster()) {
        rasterFill(d, q, toQRgb(c));
        return;
    }
    QPainter& p = d->painter();
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.fillRect(q, toQColor(c));
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF c)
{
    const CRect r(x, y, x + cx, y + cy);
    FillSolidRect(&r, c);
}

void CDC::FrameRect(LPCRECT r, CBrush* brush)
{
    if (!r || r->IsRectEmpty())
        return;
    // Four strips one pixel wide, whatever pen is selected. The corners are painted twice, which
    // leaves the same pixels because FillRect() copies.
    const CRect top(r->left, r->top, r->right, r->top + 1);
    const CRect bottom(r->left, r->bottom - 1, r->right, r->bottom);
    const CRect left(r->left, r->top, r->left + 1, r->bottom);
    const CRect right(r->right - 1, r->top, r->right, r->bottom);
    FillRect(&top, brush);
    FillRect(&bottom, brush);
    FillRect(&left, brush);
    FillRect(&right, brush);
}

void CDC::Draw3dRect(LPCRECT r, COLORREF topLeft, COLORREF bottomRight)
{
    if (r) {
        const CRect c = clampCoords(*r);
        Draw3dRect(c.left, c.top, c.Width(), c.Height(), topLeft, bottomRight);
    }
}

void CDC::Draw3dRect(int x, int y, int cx, int cy, COLORREF topLeft, COLORREF bottomRight)
{
    // As MFC: four solid fills, which leave the background colour at bottomRight.
    FillSolidRect(x, y, cx - 1, 1, topLeft);
    FillSolidRect(x, y, 1, cy - 1, topLeft);
    // FillSolidRect() turns a width of -1 round: with x = 10 and cx = 40 it fills column 49, the
    // last one inside. The first two strips stop a pixel early, so the top right and bottom left
    // corners belong to bottomRight.
    FillSolidRect(x + cx, y, -1, cy, bottomRight);
    FillSolidRect(x, y + cy, cx, -1, bottomRight);
}

BOOL CDC::FillRgn(CRgn* rgn, CBrush* brush)
{
    HDC d = m_hDC;
    auto rd = lockObject(rgn);
    auto bd = lockObject(brush);
    if (!d || !rd || rd->kind != Kind::Region || !bd || bd->kind != Kind::Brush)
        return FALSE;
    for (const QRect& r : static_cast<RegionData&>(*rd).rgn)
        fillWithBrush(d, r, static_cast<BrushData&>(*bd));
    return TRUE;
}

BOOL CDC::PatBlt(int x, int y, int width, int height, DWORD rop)
{
    HDC d = m_hDC;
    if (!d)
        return FALSE;
    // Negative sizes are allowed, as clampRect() turns the rectangle round: x = 10 with a width of
    // -4 covers 6 to 9.
    CRect r(x, y, x + width, y + height);
    clampRect(r);
    const QRect q(r.left, r.top, r.Width(), r.Height());
    if (q.isEmpty())
        return TRUE;
    switch (rop) {
    case PATCOPY: {
        const int rop2 = std::exchange(d->st.rop2, R2_COPYPEN);
        fillWithBrush(d, q, brushOf(d));
        d->st.rop2 = rop2;
        return TRUE;
    }
    case BLACKNESS:
    case WHITENESS: {
        const COLORREF c = rop == BLACKNESS ? 0 : 0xFFFFFF;
        if (d->raster())
            rasterFill(d, q, toQRgb(c));
        else
            d->painter().fillRect(q, toQColor(c));
        return TRUE;
    }
    case DSTINVERT:
        if (!d->raster())
            return FALSE;
        // XOR with 0x00FFFFFF inverts the three colour bytes and leaves the high byte. As the
        // clip's rectangles do not overlap, no pixel is inverted back by a second pass.
        for (const QRect& cr : d->rasterClip()) {
            const QRect a = cr.intersected(q);
            for (int yy = a.top(); yy <= a.bottom(); ++yy)
                for (int xx = a.left(); xx <= a.right(); ++xx)
                    *pixelAt(d, xx, yy) ^= 0x00FFFFFFu;
        }
        return TRUE;
    default: return FALSE;
    }
}

// ---- text

BOOL CDC::TextOut(int x, int y, LPCTSTR text, int count)
{
    HDC d = m_hDC;
    if (!d)
        return FALSE;
    const QString s = textOf(text, count);
    const UINT align = d->st.align;
    if (align & TA_UPDATECP) {
        x = d->st.pos.x;
        y = d->st.pos.y;
    }
    if (!s.isEmpty())
        drawTextAt(d, x, y, s, align, d->st.bkMode == OPAQUE);
    // The text started at the current position and now moves it by its width, to the left for
    // right-aligned text, so that the next call goes on where this one ended. Centred text leaves
    // the position alone.
    if (align & TA_UPDATECP) {
        const int w = metricsOf(d).horizontalAdvance(s);
        if ((align & TA_CENTER) == TA_LEFT)
            d->st.pos.x += w;
        else if ((align & TA_CENTER) == TA_RIGHT)
            d->st.pos.x -= w;
    }
    return TRUE;
}

BOOL CDC::ExtTextOut(int x, int y, UINT options, LPCRECT r, const CString& text, LPINT widths)
{
    return ExtTextOut(x, y, options, r, text.c_str(), UINT(text.size()), widths);
}

BOOL CDC::ExtTextOut(int x, int y, UINT options, LPCRECT r, LPCTSTR text, UINT count, LPINT /*widths*/)
{
    HDC d = m_hDC;
    if (!d)
        return FALSE;
    CRect box = r ? *r : CRect();
    clampRect(box);
    // The box is filled before the text is looked at, so a call without text serves as a plain
    // fill in the background colour. The DC's raster operation plays no part in it.
    if ((options & ETO_OPAQUE) && r && !box.IsRectEmpty()) {
        const QRect q(box.left, box.top, box.Width(), box.Height());
        if (d->raster()) {
            rasterFill(d, q, toQRgb(d->st.bk));
        } else {
            QPainter& p = d->painter();
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
            p.fillRect(q, toQColor(d->st.bk));
        }
    }
    if (!text || count == 0)
        return TRUE;
    const bool clipped = (options & ETO_CLIPPED) && r;
    QPainter* p = nullptr;
    if (clipped) {
        p = &d->painter();
        p->save();
        // Narrows the painter's clip without touching the DC's own. That is enough on raster
        // targets too, since text is drawn by the painter there as well.
        p->setClipRect(QRect(box.left, box.top, box.Width(), box.Height()), Qt::IntersectClip);
    }
    const BOOL ok = TextOut(x, y, text, int(count));
    if (p)
        p->restore();
    return ok;
}

namespace {

QString stripPrefix(const QString& s)
{
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        // A doubled ampersand stands for one and a single one is dropped: Save && E&xit becomes
        // Save & Exit. One at the very end is dropped too.
        if (s[i] == QLatin1Char('&')) {
            if (i + 1 < s.size() && s[i + 1] == QLatin1Char('&'))
                out += QLatin1Char('&'), ++i;
            continue;
        }
        out += s[i];
    }
    return out;
}

// A word joins the line while it fits. A word wider than the rectangle stands uncut on a line of
// its own, because an empty `cur` takes it without a test. An empty line comes back as one empty
// string, so blank lines keep their height.
QStringList wrapLine(const QString& line, const QFontMetrics& fm, int width)
{
    QStringList out;
    const QStringList words = line.split(QLatin1Char(' '));
    QString cur;
    for (const QString& w : words) {
        const QString cand = cur.isEmpty() ? w : cur + QLatin1Char(' ') + w;
        if (!cur.isEmpty() && fm.horizontalAdvance(cand) > width) {
            out << cur;
            cur = w;
        } else {
            cur = cand;
        }
    }
    out << cur;
    return out;
}

} // namespace

int CDC::DrawText(LPCTSTR text, int count, LPRECT rect, UINT format)
{
    HDC d = m_hDC;
    if (!d || !rect)
        return 0;
    // Works on a copy; the caller's rectangle is written only for DT_CALCRECT, where nothing is
    // drawn.
    CRect box = clampCoords(*rect);
    CRect* r = &box;
    QString s = textOf(text, count);
    // The order matters: marks and tabs are settled before wrapping, and lines are wrapped before
    // they are shortened, since the widths measured must be those of the text finally drawn.
    if (!(format & DT_NOPREFIX))
        s = stripPrefix(s);
    if (format & DT_EXPANDTABS)
        s.replace(QLatin1Char('\t'), QStringLiteral("        "));
    const QFontMetrics fm = metricsOf(d);
    const int lineH = fm.ascent() + fm.descent();
    QStringList lines;
    if (format & DT_SINGLELINE) {
        s.remove(QLatin1Char('\r'));
        s.replace(QLatin1Char('\n'), QLatin1Char(' '));
        lines << s;
    } else {
        s.remove(QLatin1Char('\r'));
        for (const QString& l : s.split(QLatin1Char('\n'))) {
            if (format & DT_WORDBREAK)
                lines << wrapLine(l, fm, r->Width());
            else
                lines << l;
        }
    }
    if (format & DT_END_ELLIPSIS)
        for (QString& l : lines)
            l = fm.elidedText(l, Qt::ElideRight, std::max(0, r->Width()));
    int maxW = 0;
    for (const QString& l : lines)
        maxW = std::max(maxW, fm.horizontalAdvance(l));
    const int h = int(lines.size()) * lineH;
    if (format & DT_CALCRECT) {
        // Text wrapped onto several lines keeps the given width, as it was broken to fit it;
        // otherwise the right edge moves to the end of the longest line.
        if (!(format & DT_WORDBREAK) || lines.size() == 1)
            r->right = r->left + maxW;
        r->bottom = r->top + h;
        *rect = box;
        return h;
    }
    int top = r->top;
    // Vertical placement counts for single lines only. In a rectangle 40 high a line of 16 is
    // centred 12 below the top, and the value returned at the end is 12 + 16 = 28, the distance
    // from the rectangle's top to the text's bottom.
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            top = r->top + (r->Height() - h) / 2;
        else if (format & DT_BOTTOM)
            top = r->bottom - h;
    }
    QPainter& p = d->painter();
    p.save();
    if (!(format & DT_NOCLIP))
        p.setClipRect(QRect(r->left, r->top, r->Width(), r->Height()), Qt::IntersectClip);
    int y = top;
    for (const QString& l : lines) {
        const int w = fm.horizontalAdvance(l);
        int x = r->left;
        if (format & DT_CENTER)
            x = r->left + (r->Width() - w) / 2;
        else if (format & DT_RIGHT)
            x = r->right - w;
        // The place has been worked out here, so the text goes out as top left and the DC's own
        // alignment is not used.
        if (!l.isEmpty())
            drawTextAt(d, x, y, l, TA_LEFT | TA_TOP, d->st.bkMode == OPAQUE);
        y += lineH;
    }
    p.restore();
    if (format & (DT_VCENTER | DT_BOTTOM))
        return top - r->top + h;
    return h;
}

CSize CDC::GetTextExtent(LPCTSTR text, int count) const
{
    // Measuring goes by the attribute handle when there is one and falls back on the handle drawn
    // to.
    HDC d = m_hAttribDC ? m_hAttribDC : m_hDC;
    if (!d)
        return {};
    const QFontMetrics fm = metricsOf(d);
    return CSize(fm.horizontalAdvance(textOf(text, count)), fm.ascent() + fm.descent());
}

BOOL CDC::GetTextMetrics(LPTEXTMETRIC tm) const
{
    HDC d = m_hAttribDC ? m_hAttribDC : m_hDC;
    if (!d || !tm)
        return FALSE;
    const FontData& fd = fontOf(d);
    const QFont font = fd.qfont();
    const QFontMetrics fm = metricsOf(d);
    *tm = TEXTMETRICW();
    tm->tmAscent = fm.ascent();
    tm->tmDescent = fm.descent();
    tm->tmHeight = tm->tmAscent + tm->tmDescent;
    // The part of the line height beyond the font's pixel size, held at 0 when the font is less
    // tall than its nominal size.
    tm->tmInternalLeading = std::max(0, tm->tmHeight - font.pixelSize());
    tm->tmExternalLeading = std::max(0, fm.leading());
    tm->tmAveCharWidth = fm.averageCharWidth();
    tm->tmMaxCharWidth = fm.maxWidth();
    // A weight of 0 in a LOGFONT means no preference, so the normal weight is reported for it.
    tm->tmWeight = fd.lf.lfWeight <= 0 ? FW_NORMAL : fd.lf.lfWeight;
    tm->tmDigitizedAspectX = tm->tmDigitizedAspectY = GetDeviceCaps(LOGPIXELSY);
    tm->tmFirstChar = 0x20;
    tm->tmLastChar = 0xFFFC;
    tm->tmDefaultChar = 0x1F;
    tm->tmBreakChar = 0x20;
    tm->tmItalic = fd.lf.lfItalic;
    tm->tmUnderlined = fd.lf.lfUnderline;
    tm->tmStruckOut = fd.lf.lfStrikeOut;
    tm->tmPitchAndFamily = fd.lf.lfPitchAndFamily;
    tm->tmCharSet = fd.lf.lfCharSet;
    return TRUE;
}

// ---- pixels and blocks

COLORREF CDC::SetPixel(int x, int y, COLORREF c)
{
    HDC d = m_hDC;
    if (!d)
        return CLR_INVALID;
    // On a raster target a pixel outside the clip reports CLR_INVALID. Through the painter the
    // clip works silently and the colour comes back either way. The DC's raster operation is not
    // applied.
    if (d->raster()) {
        if (!d->inClip(x, y))
            return CLR_INVALID;
        *pixelAt(d, x, y) = toQRgb(c);
        return c & 0xFFFFFF;
    }
    QPainter& p = d->painter();
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.fillRect(QRect(x, y, 1, 1), toQColor(c));
    return c & 0xFFFFFF;
}

BOOL CDC::SetPixelV(int x, int y, COLORREF c)
{
    HDC d = m_hDC;
    if (d && d->raster()) {
        if (!d->inClip(x, y))
            return FALSE;
        *pixelAt(d, x, y) = toQRgb(c);
        return TRUE;
    }
    return SetPixel(x, y, c) != CLR_INVALID;
}

COLORREF CDC::GetPixel(int x, int y) const
{
    HDC d = m_hDC;
    // Printers cannot be read back. inClip() also keeps the coordinates on the device, so that
    // pixelAt() gets a valid address.
    if (!d || !d->raster() || !d->inClip(x, y))
        return CLR_INVALID;
    return fromQRgb(*pixelAt(d, x, y));
}

namespace {

quint32 rop3Apply(DWORD rop, quint32 s, quint32 dst)
{
    switch (rop) {
    case SRCPAINT: return s | dst;
    case SRCAND: return s & dst;
    case SRCINVERT: return s ^ dst;
    case NOTSRCCOPY: return ~s;
    default: return s;
    }
}

bool blitSupported(DWORD rop)
{
    // rop3Apply() copies the source for an operation it does not know, so an unsupported one has
    // to be refused here first; a new operation belongs in both.
    return rop == SRCCOPY || rop == SRCPAINT || rop == SRCAND || rop == SRCINVERT || rop == NOTSRCCOPY;
}

// Nearest-pixel transfer of src (sx, sy, sw, sh) onto dst (x, y, w, h) on raster devices;
// pixels of colour `transparent` are skipped when `keyed`, source pixels outside the source
// device are not transferred.
BOOL rasterBlit(HDC__* dst, int x, int y, int w, int h, HDC__* src, int sx, int sy, int sw, int sh, DWORD rop,
                bool keyed, QRgb transparent)
{
    if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0)
        return TRUE;
    // Source pixels off the source device are cut away here, and the two range tests in the loops
    // skip the targets that would need them, so those keep their old content.
    const QRect avail = QRect(sx, sy, sw, sh).intersected(QRect(0, 0, src->width, src->height));
    if (avail.isEmpty())
        return TRUE;
    // The source may be the destination: read from a copy of the source block.
    const QImage block = src->image->copy(avail);
    if (block.isNull())
        return FALSE;
    const bool scaled = sw != w || sh != h;
    for (const QRect& cr : dst->rasterClip()) {
        const QRect a = cr.intersected(QRect(x, y, w, h));
        for (int yy = a.top(); yy <= a.bottom(); ++yy) {
            // Integer scaling rounds down: two source rows on six target rows give 0, 0, 0, 1, 1,
            // 1, and shrinking leaves rows out. yy is not below y, so the division does not meet a
            // negative number, and the product is formed in 64 bits.
            const long long srcY = sy + (scaled ? (long long)(yy - y) * sh / h : yy - y);
            if (srcY < avail.top() || srcY > avail.bottom())
                continue;
            const QRgb* srow = reinterpret_cast<const QRgb*>(block.constScanLine(int(srcY - avail.top())));
            QRgb* drow = pixelAt(dst, 0, yy);
            for (int xx = a.left(); xx <= a.right(); ++xx) {
                const long long srcX = sx + (scaled ? (long long)(xx - x) * sw / w : xx - x);
                if (srcX < avail.left() || srcX > avail.right())
                    continue;
                const QRgb s = srow[srcX - avail.left()];
                // The high byte is left out of the comparison, since it carries no colour.
                if (keyed && ((s ^ transparent) & 0xFFFFFFu) == 0)
                    continue;
                drow[xx] = rop == SRCCOPY ? (0xFF000000u | s) : (0xFF000000u | rop3Apply(rop, s, drow[xx]));
            }
        }
    }
    return TRUE;
}

// Onto a printer: the block as an image (transparent pixels made transparent).
BOOL paintBlit(HDC__* dst, int x, int y, int w, int h, HDC__* src, int sx, int sy, int sw, int sh, bool keyed,
               QRgb transparent)
{
    if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0)
        return TRUE;
    const QRect avail = QRect(sx, sy, sw, sh).intersected(QRect(0, 0, src->width, src->height));
    if (avail.isEmpty())
        return TRUE;
    // Converted to a format with an alpha channel, because keyed pixels become transparent by
    // being set to 0.
    QImage block = src->image->copy(avail).convertToFormat(QImage::Format_ARGB32);
    if (block.isNull())
        return FALSE;
    if (keyed) {
        for (int yy = 0; yy < block.height(); ++yy) {
            auto* row = reinterpret_cast<QRgb*>(block.scanLine(yy));
            for (int xx = 0; xx < block.width(); ++xx)
                if (((row[xx] ^ transparent) & 0xFFFFFFu) == 0)
                    row[xx] = 0;
        }
    }
    // If part of the source was cut away, the target shrinks with it at the same scale. A block
    // 100 wide drawn 400 wide from sx = -10 has fx = 4, and its visible part starts 40 to the
    // right of x.
    const double fx = double(w) / sw, fy = double(h) / sh;
    const QRectF target(x + (avail.left() - sx) * fx, y + (avail.top() - sy) * fy, avail.width() * fx,
                        avail.height() * fy);
    QPainter& p = dst->painter();
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Without smoothing the image is scaled in hard pixels, like in rasterBlit(), and colours do
    // not blend with the transparent pixels beside them.
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(target, block);
    return TRUE;
}

} // namespace

BOOL CDC::BitBlt(int x, int y, int width, int height, CDC* src, int xSrc, int ySrc, DWORD rop)
{
    HDC d = m_hDC;
    if (!d)
        return FALSE;
    // These operations read no source, so src may be null for them. The rest go on as a stretch
    // between equal sizes, which rasterBlit() does without scaling.
    switch (rop) {
    case BLACKNESS:
    case WHITENESS:
    case DSTINVERT:
    case PATCOPY: return PatBlt(x, y, width, height, rop);
    default: break;
    }
    return StretchBlt(x, y, width, height, src, xSrc, ySrc, width, height, rop);
}

BOOL CDC::StretchBlt(int x, int y, int width, int height, CDC* src, int xSrc, int ySrc, int srcWidth, int srcHeight,
                     DWORD rop)
{
    HDC d = m_hDC;
    HDC s = src ? src->m_hDC : nullptr;
    if (!d || !s || !s->raster() || !blitSupported(rop))
        return FALSE;
    if (d->raster())
        return rasterBlit(d, x, y, width, height, s, xSrc, ySrc, srcWidth, srcHeight, rop, false, 0);
    // Operations that combine source and target need the target's pixels, which a printer cannot
    // give, so only a plain copy goes through there.
    if (rop != SRCCOPY)
        return FALSE;
    return paintBlit(d, x, y, width, height, s, xSrc, ySrc, srcWidth, srcHeight, false, 0);
}

BOOL CDC::TransparentBlt(int x, int y, int width, int height, CDC* src, int xSrc, int ySrc, int srcWidth,
                         int srcHeight, UINT transparent)
{
    HDC d = m_hDC;
    HDC s = src ? src->m_hDC : nullptr;
    if (!d || !s || !s->raster() || width <= 0 || height <= 0 || srcWidth <= 0 || srcHeight <= 0)
        return FALSE;
    const QRgb key = toQRgb(transparent);
    if (d->raster())
        return rasterBlit(d, x, y, width, height, s, xSrc, ySrc, srcWidth, srcHeight, SRCCOPY, true, key);
    return paintBlit(d, x, y, width, height, s, xSrc, ySrc, srcWidth, srcHeight, true, key);
}

// ---- clipping

namespace {

// Takes a new clip region into the state. The new serial is what makes rasterClip() and painter()
// notice the change. The region is kept uncut, while the result describes the part of it on the
// device.
int setClip(HDC__* d, const QRegion& r)
{
    d->st.clip = r;
    d->st.hasClip = true;
    d->st.clipSerial = nextClipSerial();
    return regionKind(d->deviceRegion());
}

} // namespace

int CDC::IntersectClipRect(int x1, int y1, int x2, int y2)
{
    HDC d = m_hDC;
    if (!d)
        return RGN_ERROR;
    CRect r(x1, y1, x2, y2);
    clampRect(r);
    const QRegion rr = r.IsRectEmpty() ? QRegion() : QRegion(r.left, r.top, r.Width(), r.Height());
    // Without a clip the whole device is the starting point. An empty rectangle leaves an empty
    // clip, which lets nothing through; hasClip keeps that apart from having no clip.
    return setClip(d, (d->st.hasClip ? d->st.clip : QRegion(d->deviceRect())).intersected(rr));
}

int CDC::ExcludeClipRect(int x1, int y1, int x2, int y2)
{
    HDC d = m_hDC;
    if (!d)
        return RGN_ERROR;
    CRect r(x1, y1, x2, y2);
    clampRect(r);
    const QRegion rr = r.IsRectEmpty() ? QRegion() : QRegion(r.left, r.top, r.Width(), r.Height());
    // An empty rectangle takes nothing away, but a DC without a clip has one after the call, equal
    // to its device rectangle.
    return setClip(d, (d->st.hasClip ? d->st.clip : QRegion(d->deviceRect())).subtracted(rr));
}

int CDC::SelectClipRgn(CRgn* rgn)
{
    HDC d = m_hDC;
    if (!d)
        return RGN_ERROR;
    if (!rgn) {
        d->st.clip = QRegion();
        d->st.hasClip = false;
        // 0 is the serial for no clip. The rectangles cached under it are the whole device, and
        // retarget() drops them when the device changes.
        d->st.clipSerial = 0;
        return SIMPLEREGION;
    }
    auto data = lockObject(rgn);
    if (!data || data->kind != Kind::Region)
        return RGN_ERROR;
    return setClip(d, static_cast<RegionData&>(*data).rgn);
}

int CDC::SelectClipRgn(CRgn* rgn, int mode)
{
    HDC d = m_hDC;
    if (!d)
        return RGN_ERROR;
    // RGN_COPY accepts a null region, which removes the clip; the other modes need a region to
    // combine with.
    if (mode == RGN_COPY)
        return SelectClipRgn(rgn);
    auto data = lockObject(rgn);
    if (!data || data->kind != Kind::Region)
        return RGN_ERROR;
    const QRegion& r = static_cast<RegionData&>(*data).rgn;
    const QRegion cur = d->st.hasClip ? d->st.clip : QRegion(d->deviceRect());
    switch (mode) {
    case RGN_AND: return setClip(d, cur.intersected(r));
    case RGN_OR: return setClip(d, cur.united(r));
    case RGN_XOR: return setClip(d, cur.xored(r));
    case RGN_DIFF: return setClip(d, cur.subtracted(r));
    default: return RGN_ERROR;
    }
}

int CDC::GetClipBox(LPRECT r) const
{
    HDC d = m_hDC;
    if (!d || !r)
        return RGN_ERROR;
    const QRegion reg = d->deviceRegion();
    // QRect's right and bottom are the last pixels inside while a CRect's lie one beyond, hence
    // the + 1 below: a clip of columns 0 to 99 gives right = 100.
    const QRect b = reg.boundingRect();
    *r = reg.isEmpty() ? CRect() : CRect(b.left(), b.top(), b.right() + 1, b.bottom() + 1);
    return regionKind(reg);
}

BOOL CDC::PtVisible(int x, int y) const
{
    return m_hDC && m_hDC->deviceRegion().contains(QPoint(x, y));
}

BOOL CDC::RectVisible(LPCRECT r) const
{
    if (!m_hDC || !r)
        return FALSE;
    CRect rc = *r;
    clampRect(rc);
    // Tested against the region itself and not its bounding box, so a rectangle lying wholly in a
    // hole of the clip is not visible.
    return !rc.IsRectEmpty() && m_hDC->deviceRegion().intersects(QRect(rc.left, rc.top, rc.Width(), rc.Height()));
}

// ---- device

int CDC::GetDeviceCaps(int index) const
{
    HDC d = m_hAttribDC ? m_hAttribDC : m_hDC;
    if (!d)
        return 0;
    const int dpi = d->writer ? d->writer->resolution() : d->dpiFrom;
    const QRect dev = d->deviceRect();
    switch (index) {
    case TECHNOLOGY: return d->printing ? DT_RASPRINTER : DT_RASDISPLAY;
    case HORZRES: return dev.width();
    case VERTRES: return dev.height();
    // Pixels to millimetres: 4960 pixels at 600 dpi are 4960 * 25.4 / 600 = 209.97, reported as
    // 210.
    case HORZSIZE: return int(std::lround(dev.width() * 25.4 / dpi));
    case VERTSIZE: return int(std::lround(dev.height() * 25.4 / dpi));
    // A mono bitmap reports one bit and two colours, although the pixel routines handle it in
    // 32-bit pixels like the others.
    case BITSPIXEL: return d->mono ? 1 : 32;
    case PLANES: return 1;
    case NUMCOLORS: return d->mono ? 2 : -1;
    case RASTERCAPS: return RC_BITBLT;
    case LOGPIXELSX:
    case LOGPIXELSY: return dpi;
    case PHYSICALWIDTH:
    case PHYSICALHEIGHT:
    case PHYSICALOFFSETX:
    case PHYSICALOFFSETY: {
        // Without a writer the sheet is the device itself and has no margins. With one, the full
        // rectangle is the paper and the paint rectangle its printable part, whose left and top
        // are the offsets.
        if (!d->writer)
            return index == PHYSICALWIDTH ? dev.width() : index == PHYSICALHEIGHT ? dev.height() : 0;
        const QPageLayout layout = d->writer->pageLayout();
        const QRect full = layout.fullRectPixels(dpi);
        const QRect paint = layout.paintRectPixels(dpi);
        switch (index) {
        case PHYSICALWIDTH: return full.width();
        case PHYSICALHEIGHT: return full.height();
        case PHYSICALOFFSETX: return paint.left();
        default: return paint.top();
        }
    }
    default: return 0;
    }
}

// ---- printing

int CDC::StartDoc(LPCTSTR docName)
{
    HDC d = m_hDC;
    if (!d || !d->writer)
        return 0;
    if (docName)
        d->writer->setTitle(QString::fromWCharArray(docName));
    // Asking for the painter begins it on the writer, which opens the document with its first
    // page.
    d->painter();
    return 1;
}

int CDC::EndDoc()
{
    HDC d = m_hDC;
    if (!d || !d->writer)
        return 0;
    // Ending the painter is what completes the document.
    d->endPainter();
    return 1;
}

int CDC::StartPage()
{
    HDC d = m_hDC;
    if (!d || !d->writer)
        return 0;
    d->painter();
    // A new page is begun only after EndPage() has marked one as ended. The first page came with
    // the painter, and calling newPage() in EndPage() instead would leave a blank page after the
    // last one.
    if (d->pageEnded) {
        d->writer->newPage();
        d->pageEnded = false;
    }
    return 1;
}

int CDC::EndPage()
{
    HDC d = m_hDC;
    if (!d || !d->writer)
        return 0;
    d->pageEnded = true;
    return 1;
}

// ---- extensions

bool CDC::CanReadPixels() const
{
    return m_hDC && m_hDC->raster();
}

BOOL CDC::FillAlphaRect(LPCRECT r, COLORREF c, BYTE alpha)
{
    HDC d = m_hDC;
    if (!d || !r)
        return FALSE;
    CRect rc = *r;
    clampRect(rc);
    if (rc.IsRectEmpty())
        return TRUE;
    // Blending with what is there is left to the painter; the DC's raster operation is not used.
    QPainter& p = d->painter();
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    QColor q = toQColor(c);
    q.setAlpha(alpha);
    p.fillRect(QRect(rc.left, rc.top, rc.Width(), rc.Height()), q);
    return TRUE;
}

BOOL CDC::PolylineAA(const POINT* points, int count)
{
    HDC d = m_hDC;
    if (!d || !points || count < 2)
        return FALSE;
    QPainter& p = d->painter();
    bool draw;
    setupPainterPen(d, p, draw);
    if (!draw)
        return TRUE;
    QPen pen = p.pen();
    // Thin pens come from makeQPen() with width 0 and get a width of 1 here. Except when printing
    // they stay cosmetic, so that no transform changes their width.
    if (pen.widthF() == 0)
        pen.setWidthF(1.0);
    pen.setCosmetic(thinPen(penOf(d)) && !d->printing ? true : pen.isCosmetic());
    p.setPen(pen);
    QPolygonF poly;
    poly.reserve(count);
    for (int i = 0; i < count; ++i)
        poly << centre(points[i].x, points[i].y);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.drawPolyline(poly);
    // painter() sets its hints only when it begins, so smoothing has to be switched off again
    // here, or later shapes on the same painter would be smoothed too.
    p.setRenderHint(QPainter::Antialiasing, false);
    return TRUE;
}
