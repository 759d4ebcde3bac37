// GDI objects: pens, brushes, fonts, bitmaps, regions, palettes, stock objects, system colours.
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "gdi_p.h"

using namespace tellan::gdi;

namespace tellan::gdi {

namespace {

// Every live object's address: a handle is an address, and one that names no live object (a
// made-up value, or an object already deleted) must be refused on its face, never read.
// Both are never freed: objects may still come and go during static destruction.
std::mutex& liveMutex()
{
    static auto* m = new std::mutex;
    return *m;
}
std::unordered_set<const GdiData*>& liveObjects()
{
    static auto* live = new std::unordered_set<const GdiData*>;
    return *live;
}

} // namespace

// Registers the address as soon as the base is built, so the handle is known to lockHandle from
// then on. The insert happens under the registry's mutex because objects may be made on several
// threads.
GdiData::GdiData(Kind k) : kind(k)
{
    const std::lock_guard guard(liveMutex());
    liveObjects().insert(this);
}

// Runs after the derived part is already gone, so the address stays in the registry for a short
// while with no owner left. lockHandle copes with that through the weak reference, whose lock()
// then fails. Taking the mutex here also means that no code may drop the last reference to an
// object while holding it: std::mutex is not recursive.
GdiData::~GdiData()
{
    const std::lock_guard guard(liveMutex());
    liveObjects().erase(this);
}

namespace {

// Temporary wrappers handed out for objects whose creating wrapper is gone (MFC's temporary
// map).  Entries of deleted objects are dropped as new ones are made.
struct TempWrapper
{
    std::weak_ptr<GdiData> data;
    std::unique_ptr<CGdiObject> wrapper;
};
// One map per thread, so it needs no lock, but two threads asking for the same object get
// different temporary wrappers.
thread_local std::unordered_map<const GdiData*, TempWrapper> t_temps;

// Makes an empty wrapper of the class that matches the kind. The callers fill in m_hObject alone
// and leave m_ref empty, so such a wrapper names an object without keeping it alive.
std::unique_ptr<CGdiObject> makeWrapper(Kind k)
{
    switch (k) {
    case Kind::Pen: return std::make_unique<CPen>();
    case Kind::Brush: return std::make_unique<CBrush>();
    case Kind::Font: return std::make_unique<CFont>();
    case Kind::Bitmap: return std::make_unique<CBitmap>();
    case Kind::Region: return std::make_unique<CRgn>();
    case Kind::Palette: return std::make_unique<CPalette>();
    }
    // Reached when the value matches none of the kinds above; the plain base class still can carry
    // the handle.
    return std::make_unique<CGdiObject>();
}

// Returns this thread's wrapper for the object, making it at the first request and handing out the
// same pointer while the entry lasts. The map holds the wrapper through a unique_ptr, so a rehash
// does not move it. The pointer goes stale once the object is gone and its entry has been erased.
CGdiObject* tempWrapper(const std::shared_ptr<GdiData>& d)
{
    auto it = t_temps.find(d.get());
    if (it != t_temps.end()) {
        if (!it->second.data.expired() && it->second.data.lock() == d)
            return it->second.wrapper.get();
        t_temps.erase(it);
    }
    // The sweep starts when more than 64 entries are present and removes expired ones alone, so
    // the map can grow past 64 while the objects live. Dropping an entry also releases its weak
    // reference, which had been holding the memory block of the dead object.
    if (t_temps.size() > 64) {
        for (auto i = t_temps.begin(); i != t_temps.end();)
            i = i->second.data.expired() ? t_temps.erase(i) : std::next(i);
    }
    auto w = makeWrapper(d->kind);
    // The handle is the address of the GdiData base itself; lockHandle casts it back to the same
    // type, so the two conversions must stay in step.
    w->m_hObject = static_cast<HGDIOBJ>(d.get());
    CGdiObject* raw = w.get();
    t_temps[d.get()] = TempWrapper{d, std::move(w)};
    return raw;
}

// Slots are indexed directly by the stock constants, 0 to 17. An index without an object, such as
// 9, leaves null in both arrays.
struct Stock
{
    std::array<std::shared_ptr<GdiData>, 18> data;
    std::array<CGdiObject*, 18> wrappers{};
};

// Builds the object for one stock index, or returns null for an index that names none. Several
// font constants share a description, yet each index gets an object of its own and so a handle of
// its own.
std::shared_ptr<GdiData> makeStock(int i)
{
    auto pen = [](int style, COLORREF c) {
        auto p = std::make_shared<PenData>();
        p->style = style;
        p->color = c;
        return p;
    };
    auto brush = [](UINT style, COLORREF c) {
        auto b = std::make_shared<BrushData>();
        b->style = style;
        b->color = c;
        return b;
    };
    auto font = [](int height, int weight, const wchar_t* face, BYTE pitch) {
        auto f = std::make_shared<FontData>();
        f->lf.lfHeight = height;
        f->lf.lfWeight = weight;
        f->lf.lfPitchAndFamily = pitch;
        std::wcsncpy(f->lf.lfFaceName, face, LF_FACESIZE - 1);
        return f;
    };
    switch (i) {
    case WHITE_BRUSH: return brush(BS_SOLID, 0xFFFFFF);
    case LTGRAY_BRUSH: return brush(BS_SOLID, 0xC0C0C0);
    case GRAY_BRUSH: return brush(BS_SOLID, 0x808080);
    case DKGRAY_BRUSH: return brush(BS_SOLID, 0x404040);
    case BLACK_BRUSH: return brush(BS_SOLID, 0x000000);
    case NULL_BRUSH: return brush(BS_NULL, 0);
    case WHITE_PEN: return pen(PS_SOLID, 0xFFFFFF);
    case BLACK_PEN: return pen(PS_SOLID, 0x000000);
    case NULL_PEN: return pen(PS_NULL, 0);
    case OEM_FIXED_FONT:
    case ANSI_FIXED_FONT:
    // A negative height is an em size in pixels and a positive one a cell height, as
    // FontData::build reads them: -13 gives 13 pixels, while the 16 of SYSTEM_FONT is scaled by
    // the font's metrics.
    case SYSTEM_FIXED_FONT: return font(-13, FW_NORMAL, L"Courier New", FIXED_PITCH | FF_MODERN);
    case ANSI_VAR_FONT:
    case DEFAULT_GUI_FONT: return font(-11, FW_NORMAL, L"MS Shell Dlg", VARIABLE_PITCH | FF_SWISS);
    case SYSTEM_FONT:
    case DEVICE_DEFAULT_FONT: return font(16, FW_BOLD, L"System", VARIABLE_PITCH | FF_SWISS);
    case DEFAULT_PALETTE: {
        // The 20 static colours of the default palette, in red, green, blue order; the fourth
        // member of PALETTEENTRY, the flags, is set to 0 below.
        static const BYTE rgb[20][3] = {
            {0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
            {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
            {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0},
            {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
        auto p = std::make_shared<PaletteData>();
        for (const auto& c : rgb)
            p->entries.push_back(PALETTEENTRY{c[0], c[1], c[2], 0});
        return p;
    }
    default: return nullptr;
    }
}

// Stock objects are made once and never freed (the program may draw during static
// destruction); the static pointer keeps them reachable.
Stock& stock()
{
    // The initialiser runs once, at the first use, even if threads race for it. It constructs
    // GdiData objects, which take the registry's mutex, so the first call must not come from code
    // that already holds that mutex.
    static Stock* s = [] {
        auto* st = new Stock;
        for (int i = 0; i < int(st->data.size()); ++i) {
            st->data[size_t(i)] = makeStock(i);
            if (auto& d = st->data[size_t(i)]) {
                auto w = makeWrapper(d->kind).release();
                w->m_hObject = static_cast<HGDIOBJ>(d.get());
                // With the owner set, wrapperFor returns this permanent wrapper on any thread
                // instead of making a temporary one. The wrapper has no m_ref; the reference in
                // the data array is what keeps the object alive.
                d->owner = w;
                st->wrappers[size_t(i)] = w;
            }
        }
        return st;
    }();
    return *s;
}

} // namespace

std::shared_ptr<GdiData> stockData(int index)
{
    // The range is checked before the cast to size_t, where a negative index would turn into a
    // huge one.
    if (index < 0 || index >= int(stock().data.size()))
        return nullptr;
    return stock().data[size_t(index)];
}

// Turns a raw handle into an owning reference, or null if it names no live object. The caller can
// use the object for as long as it holds the result, even if another thread deletes the wrapper
// meanwhile.
std::shared_ptr<GdiData> lockHandle(HGDIOBJ h)
{
    if (!h)
        return nullptr;
    auto* d = static_cast<GdiData*>(h);
    // Under the registry's lock an object found there cannot finish its destruction; one whose
    // last owner let go meanwhile gives no lock below.
    const std::lock_guard guard(liveMutex());
    // The lookup compares addresses without reading through d, which may point anywhere. Only
    // after a hit may d be dereferenced.
    if (!liveObjects().count(d))
        return nullptr;
    // Objects are made with make_shared, so a temporary wrapper's weak reference keeps the
    // address from being reused: an expired entry means the object is gone.
    auto it = t_temps.find(d);
    if (it != t_temps.end())
        return it->second.data.lock();
    return d->weak_from_this().lock();
}

// Finds the object behind a wrapper of either sort: one that owns a reference gives it directly,
// and one that merely carries a handle, such as a temporary wrapper, has it checked against the
// registry.
std::shared_ptr<GdiData> lockObject(const CGdiObject* obj)
{
    if (!obj)
        return nullptr;
    if (obj->data())
        return obj->data();
    return lockHandle(obj->m_hObject);
}

// Prefers the wrapper that created the object, so a FromHandle call gives the program back its own
// C++ object. Once that wrapper has let go, owner is null and a temporary one stands in.
CGdiObject* wrapperFor(const std::shared_ptr<GdiData>& d)
{
    if (!d)
        return nullptr;
    if (d->owner)
        return d->owner;
    return tempWrapper(d);
}

QColor toQColor(COLORREF c)
{
    // A COLORREF holds red in the lowest byte, the reverse of QRgb: 0x6A240A is red 10, green 36,
    // blue 106.
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

namespace {

// Families that the system lacks map to an installed font of the same kind.
QString resolveFamily(const wchar_t* face, BYTE pitchAndFamily)
{
    // The cache is shared by all threads and the lock is held through the font queries as well, so
    // a name is resolved once. Entries are never dropped: a font installed later is not noticed
    // for a name already looked up.
    static std::mutex lock;
    static std::map<std::pair<std::wstring, int>, QString> cache;
    const std::lock_guard<std::mutex> guard(lock);
    const std::wstring key(face);
    // The key keeps the family bits (high four) and the pitch bits (low two), since both steer the
    // substitute. The same missing face can thus map to a fixed font in one request and a
    // proportional one in another.
    const int kind = (pitchAndFamily & 0xF0) | (pitchAndFamily & 0x03);
    auto it = cache.find({key, kind});
    if (it != cache.end())
        return it->second;

    const QString name = QString::fromStdWString(key);
    QString result;
    if (!name.isEmpty() && QFontDatabase::hasFamily(name)) {
        result = name;
    } else {
        static const char* const serif[] = {"times new roman", "times", "georgia", "ms serif", "garamond",
                                            "book antiqua", "roman"};
        static const char* const mono[] = {"courier new", "courier", "consolas", "lucida console", "fixedsys",
                                           "terminal", "system fixed"};
        const QString lower = name.toLower();
        // Either the requested family bits or a known face name can mark the font as serif or
        // fixed. When both marks are set, fixed wins, because column alignment depends on it:
        // "Courier New" asked for with FF_ROMAN becomes the mono face.
        bool isSerif = (pitchAndFamily & 0xF0) == FF_ROMAN;
        bool isMono = (pitchAndFamily & 0x03) == FIXED_PITCH || (pitchAndFamily & 0xF0) == FF_MODERN;
        for (auto* s : serif)
            isSerif = isSerif || lower == QLatin1String(s);
        for (auto* m : mono)
            isMono = isMono || lower == QLatin1String(m);
        const char* want = isMono ? "DejaVu Sans Mono" : isSerif ? "DejaVu Serif" : "DejaVu Sans";
        if (QFontDatabase::hasFamily(QString::fromLatin1(want)))
            result = QString::fromLatin1(want);
        else
            result = QFontDatabase::systemFont(isMono ? QFontDatabase::FixedFont : QFontDatabase::GeneralFont).family();
    }
    cache[{key, kind}] = result;
    return result;
}

} // namespace

// Builds the QFont at the first request and keeps it. call_once lets threads share the object, but
// it also means that changing lf after the first call has no effect on the font.
QFont FontData::qfont() const
{
    std::call_once(once, [this] { font = build(lf); });
    return font;
}

// Translates a LOGFONTW into a QFont sized in pixels. Width, escapement and orientation are not
// applied here.
QFont FontData::build(const LOGFONTW& lf)
{
    QFont f(resolveFamily(lf.lfFaceName, lf.lfPitchAndFamily));
    // Zero, the "don't care" weight, and negative values become normal, 400; larger ones are held
    // within the 1 to 1000 that QFont accepts.
    const int weight = lf.lfWeight <= 0 ? 400 : std::clamp(int(lf.lfWeight), 1, 1000);
    f.setWeight(QFont::Weight(weight));
    f.setItalic(lf.lfItalic != 0);
    f.setUnderline(lf.lfUnderline != 0);
    f.setStrikeOut(lf.lfStrikeOut != 0);
    f.setKerning(false);
    f.setHintingPreference(QFont::PreferFullHinting);
    if (lf.lfQuality == ANTIALIASED_QUALITY)
        f.setStyleStrategy(QFont::PreferAntialias);
    int em;
    // A negative height gives the em size directly: -11 means 11 pixels.
    if (lf.lfHeight < 0) {
        em = -lf.lfHeight;
    } else {
        // A cell height: scale a reference size so that ascent + descent matches.
        const int cell = lf.lfHeight == 0 ? 16 : lf.lfHeight;
        QFont ref(f);
        ref.setPixelSize(100);
        const QFontMetricsF fm(ref);
        const double h = fm.ascent() + fm.descent();
        // Example: with ascent and descent adding up to 117 at 100 pixels, a cell of 16 gives 1600
        // / 117 = 13.7, so an em of 14. Metrics without a height fall back to the cell size, which
        // avoids a division by zero.
        em = h > 0 ? std::max(1, int(std::lround(cell * 100.0 / h))) : cell;
    }
    f.setPixelSize(std::max(1, em));
    return f;
}

// Finds the polygon's pixels by painting it into a mask the size of its bounding box and
// collecting the white runs of each row. Fewer than three points enclose nothing and give an empty
// region.
QRegion polygonRegion(const POINT* pts, int n, int fillMode)
{
    if (!pts || n < 3)
        return {};
    int l = pts[0].x, r = pts[0].x, t = pts[0].y, b = pts[0].y;
    for (int i = 1; i < n; ++i) {
        l = std::min(l, pts[i].x);
        r = std::max(r, pts[i].x);
        t = std::min(t, pts[i].y);
        b = std::max(b, pts[i].y);
    }
    // The size is worked out in 64 bits because the difference of two int coordinates can overflow
    // an int. Boxes above 64 Mi pixels, one byte each in the mask, give an empty region instead of
    // a huge allocation.
    const qint64 w64 = qint64(r) - l + 1, h64 = qint64(b) - t + 1;
    if (w64 <= 0 || h64 <= 0 || w64 * h64 > 64ll * 1024 * 1024)
        return {};
    const int w = int(w64), h = int(h64);
    QImage mask(w, h, QImage::Format_Grayscale8);
    mask.fill(0);
    {
        // The painter lives in a block of its own so that it has finished with the mask before the
        // rows are read. Antialiasing stays off: any grey edge pixel would count as inside, since
        // the scan tests for non-zero.
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        // Pixel (x, y) belongs to the polygon when the point (x, y) lies inside, edges on
        // the left and top included: Qt samples pixel centres, hence the shift.
        const double s = 0.5 - 1.0 / 32;
        QPolygonF poly;
        for (int i = 0; i < n; ++i)
            poly << QPointF(pts[i].x - l + s, pts[i].y - t + s);
        p.drawPolygon(poly, fillMode == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
    }
    QRegion rgn;
    for (int y = 0; y < h; ++y) {
        const uchar* row = mask.constScanLine(y);
        int x = 0;
        while (x < w) {
            while (x < w && row[x] == 0)
                ++x;
            // The run covers start up to but not including x. The polygon was drawn relative to
            // (l, t), so the offset is added back as the run joins the region.
            const int start = x;
            while (x < w && row[x] != 0)
                ++x;
            if (x > start)
                rgn += QRect(start + l, y + t, x - start, 1);
        }
    }
    return rgn;
}

} // namespace tellan::gdi

// ---- free functions

int MulDiv(int a, int b, int c)
{
    // -1 reports both a zero divisor and a result that does not fit an int; a true quotient of -1
    // looks the same to the caller.
    if (c == 0)
        return -1;
    // The product of two ints fits 64 bits, so only the quotient needs a range check.
    const long long p = (long long)a * b;
    // Adding half the divisor to the magnitudes rounds to nearest, with halves going away from
    // zero: MulDiv(-5, 1, 2) computes (5 + 1) / 2 = 3 and the sign is put back to give -3.
    long long q = (std::llabs(p) + std::llabs((long long)c) / 2) / std::llabs((long long)c);
    if ((p < 0) != (c < 0))
        q = -q;
    if (q > INT32_MAX || q < INT32_MIN)
        return -1;
    return int(q);
}

// The colours are fixed and do not follow the desktop's theme. An unlisted index gives 0, which
// cannot be told from black.
COLORREF GetSysColor(int index)
{
    switch (index) {
    case COLOR_SCROLLBAR: return RGB(212, 208, 200);
    case COLOR_BACKGROUND: return RGB(58, 110, 165);
    case COLOR_ACTIVECAPTION: return RGB(10, 36, 106);
    case COLOR_INACTIVECAPTION: return RGB(128, 128, 128);
    case COLOR_MENU: return RGB(212, 208, 200);
    case COLOR_WINDOW: return RGB(255, 255, 255);
    case COLOR_WINDOWFRAME: return RGB(0, 0, 0);
    case COLOR_MENUTEXT: return RGB(0, 0, 0);
    case COLOR_WINDOWTEXT: return RGB(0, 0, 0);
    case COLOR_CAPTIONTEXT: return RGB(255, 255, 255);
    case COLOR_ACTIVEBORDER: return RGB(212, 208, 200);
    case COLOR_INACTIVEBORDER: return RGB(212, 208, 200);
    case COLOR_APPWORKSPACE: return RGB(128, 128, 128);
    case COLOR_HIGHLIGHT: return RGB(10, 36, 106);
    case COLOR_HIGHLIGHTTEXT: return RGB(255, 255, 255);
    case COLOR_BTNFACE: return RGB(212, 208, 200);
    case COLOR_BTNSHADOW: return RGB(128, 128, 128);
    case COLOR_GRAYTEXT: return RGB(128, 128, 128);
    case COLOR_BTNTEXT: return RGB(0, 0, 0);
    case COLOR_INACTIVECAPTIONTEXT: return RGB(212, 208, 200);
    case COLOR_BTNHIGHLIGHT: return RGB(255, 255, 255);
    case COLOR_3DDKSHADOW: return RGB(64, 64, 64);
    case COLOR_3DLIGHT: return RGB(212, 208, 200);
    case COLOR_INFOTEXT: return RGB(0, 0, 0);
    case COLOR_INFOBK: return RGB(255, 255, 225);
    case COLOR_HOTLIGHT: return RGB(0, 0, 128);
    case COLOR_GRADIENTACTIVECAPTION: return RGB(166, 202, 240);
    case COLOR_GRADIENTINACTIVECAPTION: return RGB(192, 192, 192);
    default: return 0;
    }
}

// The handle is borrowed: the stock table keeps its own reference, so the handle stays valid when
// d goes out of scope here.
HGDIOBJ GetStockObject(int index)
{
    auto d = stockData(index);
    return d ? static_cast<HGDIOBJ>(d.get()) : nullptr;
}

// Copies up to count entries and returns how many were written. With 20 entries, start 18 and
// count 5 write 2; a start past the end writes none.
UINT GetPaletteEntries(HPALETTE pal, UINT start, UINT count, LPPALETTEENTRY entries)
{
    auto d = lockHandle(static_cast<HGDIOBJ>(pal));
    if (!d || d->kind != Kind::Palette)
        return 0;
    const auto& e = static_cast<PaletteData&>(*d).entries;
    // Without a buffer the call returns the palette's full size, whatever start and count say.
    // CPalette::GetEntryCount relies on this.
    if (!entries)
        return UINT(e.size());
    UINT n = 0;
    for (UINT i = start; i < e.size() && n < count; ++i, ++n)
        entries[n] = e[i];
    return n;
}

// ---- CGdiObject

CGdiObject::~CGdiObject()
{
    DeleteObject();
}

// Every Create method that makes a new object ends here. d must not be null, since it is
// dereferenced at once. The old object is released first, which clears its link to this wrapper
// before the new one is set.
void CGdiObject::attachData(std::shared_ptr<GdiData> d)
{
    DeleteObject();
    m_ref = std::move(d);
    m_ref->owner = this;
    m_hObject = static_cast<HGDIOBJ>(m_ref.get());
}

// Lets go of this wrapper's reference; the object itself dies with its last one, so a bitmap still
// held by a device context outlives its wrapper.
BOOL CGdiObject::DeleteObject()
{
    // A wrapper without a reference just forgets its handle, and the object it named is untouched.
    // The result tells whether there was a handle.
    if (!m_ref) {
        const bool had = m_hObject != nullptr;
        m_hObject = nullptr;
        return had;
    }
    // A wrapper filled by CreateStockObject is not the owner, so the test keeps it from cutting
    // the stock object's link to its permanent wrapper.
    if (m_ref->owner == this)
        m_ref->owner = nullptr;
    m_ref.reset();
    m_hObject = nullptr;
    return TRUE;
}

// Shares the stock object and leaves its owner alone, unlike attachData. The index is looked up
// first, so a bad one leaves the present object in place.
BOOL CGdiObject::CreateStockObject(int index)
{
    auto d = stockData(index);
    if (!d)
        return FALSE;
    DeleteObject();
    m_ref = d;
    m_hObject = static_cast<HGDIOBJ>(d.get());
    return TRUE;
}

CGdiObject* CGdiObject::FromHandle(HGDIOBJ h)
{
    return wrapperFor(lockHandle(h));
}

// The kind is checked before the downcast: a pen's handle passed to CBrush::FromHandle gives null,
// not a mistyped pointer.
template <class T, Kind K> static T* typedFromHandle(HGDIOBJ h)
{
    auto d = lockHandle(h);
    if (!d || d->kind != K)
        return nullptr;
    return static_cast<T*>(wrapperFor(d));
}

// ---- CPen

BOOL CPen::CreatePen(int style, int width, COLORREF color)
{
    auto p = std::make_shared<PenData>();
    // Type, cap and join bits are masked off, as this overload settles them from the width alone.
    p->style = style & PS_STYLE_MASK;
    p->width = std::max(0, width);
    p->color = color & 0xFFFFFF;
    // CreatePen makes wider pens geometric with round ends and joins; they cannot be styled.
    p->geometric = p->width > 1;
    // A dashed pen of width 3 turns solid here and so gets no dash pattern below. PS_NULL stays
    // invisible and PS_INSIDEFRAME keeps its meaning at any width.
    if (p->geometric && p->style != PS_NULL && p->style != PS_INSIDEFRAME)
        p->style = PS_SOLID;
    switch (p->style) {
    // The lengths alternate between drawn and skipped, beginning with a dash.
    case PS_DASH: p->dashes = {18, 6}; break;
    case PS_DOT: p->dashes = {3, 3}; break;
    case PS_DASHDOT: p->dashes = {9, 6, 3, 6}; break;
    case PS_DASHDOTDOT: p->dashes = {9, 3, 3, 3, 3, 3}; break;
    case PS_ALTERNATE: p->dashes = {1, 1}; break;
    default: break;
    }
    // Checked before attachData, so a refused style leaves the wrapper's present pen untouched.
    if (p->style > PS_ALTERNATE)
        return FALSE;
    attachData(std::move(p));
    return TRUE;
}

BOOL CPen::CreatePen(int style, int width, const LOGBRUSH* brush, int styleCount, const DWORD* styles)
{
    if (!brush)
        return FALSE;
    const int base = style & PS_STYLE_MASK;
    const bool geometric = (style & PS_TYPE_MASK) == PS_GEOMETRIC;
    if (!geometric && width != 1)
        return FALSE; // cosmetic pens are one pixel wide
    // A custom pattern needs between 1 and 16 lengths and an array to read them from.
    if (base == PS_USERSTYLE && (styleCount <= 0 || styleCount > 16 || !styles))
        return FALSE;
    auto p = std::make_shared<PenData>();
    p->style = base;
    p->width = std::max(0, width);
    p->geometric = geometric;
    p->cap = style & PS_ENDCAP_MASK;
    p->join = style & PS_JOIN_MASK;
    p->color = brush->lbStyle == BS_NULL ? 0 : (brush->lbColor & 0xFFFFFF);
    // A null brush paints nothing, so the pen becomes a null pen whatever line style was asked
    // for.
    if (brush->lbStyle == BS_NULL)
        p->style = PS_NULL;
    switch (base) {
    case PS_USERSTYLE:
        // The cap is applied while the value is still unsigned; a large DWORD would otherwise
        // become a negative length in the int.
        for (int i = 0; i < styleCount; ++i)
            p->dashes.push_back(int(std::min<DWORD>(styles[i], 1u << 20)));
        if (p->dashes.size() % 2)
            p->dashes.insert(p->dashes.end(), p->dashes.begin(), p->dashes.end());
        break;
    case PS_DASH: p->dashes = {18, 6}; break;
    case PS_DOT: p->dashes = {3, 3}; break;
    case PS_DASHDOT: p->dashes = {9, 6, 3, 6}; break;
    case PS_DASHDOTDOT: p->dashes = {9, 3, 3, 3, 3, 3}; break;
    case PS_ALTERNATE: p->dashes = {1, 1}; break;
    default: break;
    }
    // The built-in patterns of geometric pens grow with the line: PS_DASH at width 4 becomes 72
    // on, 24 off. User lengths are kept as given, and a width of 0 counts as 1 so that the pattern
    // does not collapse to zeros.
    if (geometric && base != PS_USERSTYLE && !p->dashes.empty())
        for (auto& d : p->dashes)
            d *= std::max(1, p->width);
    attachData(std::move(p));
    return TRUE;
}

CPen* CPen::FromHandle(HPEN h)
{
    return typedFromHandle<CPen, Kind::Pen>(h);
}

// ---- CBrush

BOOL CBrush::CreateSolidBrush(COLORREF color)
{
    auto b = std::make_shared<BrushData>();
    b->color = color & 0xFFFFFF;
    attachData(std::move(b));
    return TRUE;
}

BOOL CBrush::CreateHatchBrush(int hatch, COLORREF color)
{
    if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS)
        return FALSE;
    auto b = std::make_shared<BrushData>();
    b->style = BS_HATCHED;
    b->hatch = hatch;
    b->color = color & 0xFFFFFF;
    attachData(std::move(b));
    return TRUE;
}

// Solid and hatched descriptions go through the matching Create methods and their checks. Styles
// other than the three listed are refused and the present brush stays.
BOOL CBrush::CreateBrushIndirect(const LOGBRUSH* lb)
{
    if (!lb)
        return FALSE;
    switch (lb->lbStyle) {
    case BS_SOLID: return CreateSolidBrush(lb->lbColor);
    case BS_HATCHED: return CreateHatchBrush(int(lb->lbHatch), lb->lbColor);
    case BS_NULL: {
        auto b = std::make_shared<BrushData>();
        b->style = BS_NULL;
        attachData(std::move(b));
        return TRUE;
    }
    default: return FALSE;
    }
}

CBrush* CBrush::FromHandle(HBRUSH h)
{
    return typedFromHandle<CBrush, Kind::Brush>(h);
}

// ---- CFont

BOOL CFont::CreateFontIndirect(const LOGFONTW* lf)
{
    if (!lf)
        return FALSE;
    auto f = std::make_shared<FontData>();
    f->lf = *lf;
    // Forces a terminator, because resolveFamily reads the name up to its zero. CreateFont and
    // CreatePointFont copy at most LF_FACESIZE - 1 characters and rely on this line for the last
    // one.
    f->lf.lfFaceName[LF_FACESIZE - 1] = 0;
    attachData(std::move(f));
    return TRUE;
}

BOOL CFont::CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic,
                       BYTE underline, BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision,
                       BYTE quality, BYTE pitchAndFamily, LPCTSTR face)
{
    LOGFONTW lf;
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    lf.lfItalic = italic;
    lf.lfUnderline = underline;
    lf.lfStrikeOut = strikeOut;
    lf.lfCharSet = charSet;
    lf.lfOutPrecision = outPrecision;
    lf.lfClipPrecision = clipPrecision;
    lf.lfQuality = quality;
    lf.lfPitchAndFamily = pitchAndFamily;
    if (face)
        std::wcsncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return CreateFontIndirect(&lf);
}

BOOL CFont::CreatePointFont(int pointSize10, LPCTSTR face, CDC* dc)
{
    const int dpi = dc ? dc->GetDeviceCaps(LOGPIXELSY) : 96;
    LOGFONTW lf;
    // The size is in tenths of a point and a point is 1/72 inch, hence 720: 90 at 96 dpi gives 12.
    // The minus sign makes it an em size rather than a cell height.
    lf.lfHeight = -MulDiv(pointSize10, dpi, 720);
    lf.lfCharSet = DEFAULT_CHARSET;
    if (face)
        std::wcsncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return CreateFontIndirect(&lf);
}

int CFont::GetLogFont(LOGFONTW* lf) const
{
    auto d = lockObject(this);
    if (!d || d->kind != Kind::Font || !lf)
        return 0;
    *lf = static_cast<FontData&>(*d).lf;
    return int(sizeof(LOGFONTW));
}

CFont* CFont::FromHandle(HFONT h)
{
    return typedFromHandle<CFont, Kind::Font>(h);
}

// ---- CBitmap

BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int width, int height)
{
    if (width < 0 || height < 0)
        return FALSE;
    auto b = std::make_shared<BitmapData>();
    bool mono = false;
    // The new bitmap is monochrome only if the given context is a memory one with a monochrome
    // bitmap selected; otherwise, also without a context, it is a colour one.
    if (dc && dc->m_hDC && dc->m_hDC->type == HDC__::Type::Memory) {
        auto cur = std::static_pointer_cast<BitmapData>(dc->m_hDC->st.bitmap);
        mono = cur && cur->mono;
    }
    b->mono = mono;
    // Monochrome bitmaps use 32-bit pixels too, with the mono flag to tell them apart. A zero
    // width or height is raised to 1, since QImage treats an empty size as a null image.
    b->image = QImage(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32);
    if (b->image.isNull())
        return FALSE;
    b->image.fill(mono ? Qt::white : Qt::black);
    attachData(std::move(b));
    return TRUE;
}

BOOL CBitmap::CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits)
{
    if (width <= 0 || height <= 0 || planes != 1 || (bitsPerPixel != 1 && bitsPerPixel != 32))
        return FALSE;
    auto b = std::make_shared<BitmapData>();
    b->mono = bitsPerPixel == 1;
    b->image = QImage(width, height, QImage::Format_RGB32);
    if (b->image.isNull())
        return FALSE;
    b->image.fill(Qt::black);
    if (bits) {
        if (bitsPerPixel == 32) {
            const auto* src = static_cast<const quint32*>(bits);
            for (int y = 0; y < height; ++y) {
                auto* row = reinterpret_cast<QRgb*>(b->image.scanLine(y));
                // Source rows follow each other without padding. The top byte of each pixel is
                // replaced by 0xFF, the opaque value that Format_RGB32 expects.
                for (int x = 0; x < width; ++x)
                    row[x] = 0xFF000000u | (src[size_t(y) * size_t(width) + size_t(x)] & 0xFFFFFFu);
            }
        } else {
            const auto* src = static_cast<const uchar*>(bits);
            // Monochrome source rows are padded to 16 bits: a width of 10 takes 2 bytes and a
            // width of 17 takes 4.
            const int stride = ((width + 15) / 16) * 2;
            for (int y = 0; y < height; ++y) {
                auto* row = reinterpret_cast<QRgb*>(b->image.scanLine(y));
                for (int x = 0; x < width; ++x) {
                    // The highest bit is the leftmost pixel: x = 10 reads byte 1 with the mask
                    // 0x20. A set bit becomes white.
                    const bool on = src[size_t(y) * size_t(stride) + size_t(x / 8)] & (0x80 >> (x % 8));
                    row[x] = on ? 0xFFFFFFFFu : 0xFF000000u;
                }
            }
        }
    }
    attachData(std::move(b));
    return TRUE;
}

int CBitmap::GetBitmap(BITMAP* bm) const
{
    auto d = lockObject(this);
    if (!d || d->kind != Kind::Bitmap || !bm)
        return 0;
    const auto& b = static_cast<BitmapData&>(*d);
    bm->bmType = 0;
    bm->bmWidth = b.image.width();
    bm->bmHeight = b.image.height();
    bm->bmPlanes = 1;
    bm->bmBitsPixel = b.mono ? 1 : 32;
    // Reports the row size in the layout CreateBitmap reads, padded to 16 bits for monochrome, not
    // the size of the QImage rows behind it.
    bm->bmWidthBytes = b.mono ? ((bm->bmWidth + 15) / 16) * 2 : bm->bmWidth * 4;
    bm->bmBits = nullptr;
    return int(sizeof(BITMAP));
}

CSize CBitmap::GetBitmapDimension() const
{
    BITMAP bm;
    return GetBitmap(&bm) ? CSize(bm.bmWidth, bm.bmHeight) : CSize();
}

QImage CBitmap::toImage() const
{
    auto d = lockObject(this);
    if (!d || d->kind != Kind::Bitmap)
        return {};
    // copy() gives the caller an image with pixels of its own, apart from the bitmap.
    return static_cast<BitmapData&>(*d).image.copy();
}

BOOL CBitmap::CreateFromImage(const QImage& image)
{
    if (image.isNull())
        return FALSE;
    auto b = std::make_shared<BitmapData>();
    // Format_RGB32 has no alpha channel, so transparency in the source image is lost.
    b->image = image.convertToFormat(QImage::Format_RGB32);
    attachData(std::move(b));
    return TRUE;
}

CBitmap* CBitmap::FromHandle(HBITMAP h)
{
    return typedFromHandle<CBitmap, Kind::Bitmap>(h);
}

// ---- CRgn

static RegionData* regionOf(const CRgn* r)
{
    if (!r || !r->data() || r->data()->kind != Kind::Region) {
        auto d = lockObject(r);
        return d && d->kind == Kind::Region ? static_cast<RegionData*>(d.get()) : nullptr;
    }
    return static_cast<RegionData*>(r->data().get());
}

static int regionType(const QRegion& r)
{
    if (r.isEmpty())
        return NULLREGION;
    return r.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

BOOL CRgn::CreateRectRgn(int x1, int y1, int x2, int y2)
{
    auto r = std::make_shared<RegionData>();
    CRect rc(x1, y1, x2, y2);
    // Corners may come in any order. Right and bottom are exclusive, so (10, 10, 20, 15) is 10
    // wide and 5 high. A rectangle without area still succeeds and makes an empty region.
    rc.NormalizeRect();
    if (!rc.IsRectEmpty())
        r->rgn = QRegion(rc.left, rc.top, rc.Width(), rc.Height());
    attachData(std::move(r));
    return TRUE;
}

BOOL CRgn::CreateRectRgnIndirect(LPCRECT r)
{
    return r ? CreateRectRgn(r->left, r->top, r->right, r->bottom) : FALSE;
}

BOOL CRgn::CreateEllipticRgn(int x1, int y1, int x2, int y2)
{
    auto r = std::make_shared<RegionData>();
    CRect rc(x1, y1, x2, y2);
    rc.NormalizeRect();
    if (!rc.IsRectEmpty())
        r->rgn = QRegion(rc.left, rc.top, rc.Width(), rc.Height(), QRegion::Ellipse);
    attachData(std::move(r));
    return TRUE;
}

BOOL CRgn::CreatePolygonRgn(const POINT* points, int count, int fillMode)
{
    // Two points are accepted here and give an empty region, because polygonRegion needs three to
    // enclose anything.
    if (!points || count < 2)
        return FALSE;
    auto r = std::make_shared<RegionData>();
    r->rgn = polygonRegion(points, count, fillMode);
    attachData(std::move(r));
    return TRUE;
}

// Changes the target's data in place, so its handle stays the same. The target must already hold a
// region, even for RGN_COPY. It may also be one of the sources: QRegion computes the result as a
// new value before it is assigned.
int CRgn::CombineRgn(const CRgn* a, const CRgn* b, int mode)
{
    RegionData* self = regionOf(this);
    RegionData* ra = regionOf(a);
    // RGN_COPY ignores b, which CopyRgn passes as null; using ra in its place lets the null check
    // below pass.
    RegionData* rb = mode == RGN_COPY ? ra : regionOf(b);
    if (!self || !ra || !rb)
        return RGN_ERROR;
    switch (mode) {
    case RGN_AND: self->rgn = ra->rgn.intersected(rb->rgn); break;
    case RGN_OR: self->rgn = ra->rgn.united(rb->rgn); break;
    case RGN_XOR: self->rgn = ra->rgn.xored(rb->rgn); break;
    case RGN_DIFF: self->rgn = ra->rgn.subtracted(rb->rgn); break;
    case RGN_COPY: self->rgn = ra->rgn; break;
    default: return RGN_ERROR;
    }
    return regionType(self->rgn);
}

int CRgn::CopyRgn(const CRgn* src)
{
    return CombineRgn(src, nullptr, RGN_COPY);
}

BOOL CRgn::PtInRegion(int x, int y) const
{
    RegionData* r = regionOf(this);
    return r && r->rgn.contains(QPoint(x, y));
}

int CRgn::GetRgnBox(LPRECT rc) const
{
    RegionData* r = regionOf(this);
    if (!r || !rc)
        return RGN_ERROR;
    const QRect b = r->rgn.boundingRect();
    *rc = r->rgn.isEmpty() ? CRect() : CRect(b.left(), b.top(), b.right() + 1, b.bottom() + 1);
    return regionType(r->rgn);
}

int CRgn::OffsetRgn(int dx, int dy)
{
    RegionData* r = regionOf(this);
    if (!r)
        return RGN_ERROR;
    r->rgn.translate(dx, dy);
    return regionType(r->rgn);
}

CRgn* CRgn::FromHandle(HRGN h)
{
    return typedFromHandle<CRgn, Kind::Region>(h);
}

// ---- CPalette

UINT CPalette::GetPaletteEntries(UINT start, UINT count, LPPALETTEENTRY entries) const
{
    return ::GetPaletteEntries(static_cast<HPALETTE>(m_hObject), start, count, entries);
}

int CPalette::GetEntryCount() const
{
    return int(::GetPaletteEntries(static_cast<HPALETTE>(m_hObject), 0, 0, nullptr));
}

CPalette* CPalette::FromHandle(HPALETTE h)
{
    return typedFromHandle<CPalette, Kind::Palette>(h);
}
