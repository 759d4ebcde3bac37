// The engine's drawing layer: colour resolution, text styles, fonts, the device-context
// wrapper with its anti-aliased lines, blending and translucent fills, device scaling.
#include "graph/cdcmeta.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cwchar>
#include <new>

#include "g_engine_p.h"
#include "platform/diag.h"
#include "platform/gdi/scoped.h"

namespace {

// Lines up to this many steps are walked whole; longer ones only across the clip box.
constexpr long long kAAWalkAll = 4096;

} // namespace

// ---- colours

COLORREF ResolveTextColor(COLORREF c, bool printing)
{
    // Either flag bit wins over the colour bits below it. On paper the answer is a fixed black, on
    // screen it follows the system's window text colour.
    if (c & (GCOLOR_AUTO | GCOLOR_NONE))
        return printing ? 0x000000 : GetSysColor(COLOR_WINDOWTEXT);
    return c & GCOLOR_MASK;
}

COLORREF ResolveBackColor(COLORREF c, bool printing)
{
    if (c & (GCOLOR_AUTO | GCOLOR_NONE))
        return printing ? 0xFFFFFF : GetSysColor(COLOR_WINDOW);
    return c & GCOLOR_MASK;
}

// ---- G_graphText

G_graphText::G_graphText()
    : m_strFace(graphSettings().m_font), m_nSize(gset::fontSize()), m_dwAttr(0)
{
}

G_graphText::G_graphText(const G_graphText& other) = default;

G_graphText& G_graphText::operator=(const G_graphText& other)
{
    if (this != &other) {
        m_strText = other.m_strText;
        m_strFace = other.m_strFace;
        m_nSize = other.m_nSize;
        m_dwAttr = other.m_dwAttr;
    }
    return *this;
}

G_graphText::~G_graphText() = default;

void G_graphText::SetFont(const wchar_t* face, int size, DWORD attr)
{
    m_strFace = face ? CString(face) : graphSettings().m_font;
    m_nSize = size < 1 ? gset::fontSize() : size;
    m_dwAttr = attr;
}

void G_graphText::SetText(const wchar_t* text)
{
    m_strText = text ? CString(text) : CString();
}

void G_graphText::Set(const wchar_t* text, const wchar_t* face, int size, DWORD attr)
{
    SetFont(face, size, attr);
    SetText(text);
}

// ---- CFontEx

CFontEx::CFontEx()
{
    m_lf.lfCharSet = DEFAULT_CHARSET;
}

CFontEx::CFontEx(CDC* dc, const G_graphText& style) : CFontEx()
{
    Create(dc, style.GetFace().c_str(), style.GetSize(), style.GetAttr());
}

CFontEx::~CFontEx() = default;

bool CFontEx::Create(CDC* dc, const wchar_t* face, int size, DWORD attr)
{
    if (!dc)
        return IsCreated();
    if (IsCreated()) {
        dc->SelectObject(&m_font);
        dc->GetTextMetrics(&m_tm);
        return true;
    }
    if (size == 0)
        size = gset::fontSize();
    m_lf = LOGFONTW();
    m_lf.lfCharSet = DEFAULT_CHARSET;
    m_lf.lfWeight = (attr & GTXT_BOLD) ? FW_BOLD : (attr & GTXT_THIN) ? FW_THIN : FW_NORMAL;
    m_lf.lfItalic = (attr & GTXT_ITALIC) ? 1 : 0;
    m_lf.lfUnderline = (attr & GTXT_UNDERLINE) ? 1 : 0;
    m_bRotated = false;
    if (attr & GTXT_VERT90) {
        m_lf.lfEscapement = m_lf.lfOrientation = 900;
        m_bRotated = true;
    }
    if (attr & GTXT_VERT270) {
        m_lf.lfEscapement = m_lf.lfOrientation = 2700;
        m_bRotated = true;
    }
    m_lf.lfHeight = -MulDiv(size, dc->GetDeviceCaps(LOGPIXELSY), 72);
    const CString& chosen = face ? CString(face) : graphSettings().m_font;
    std::wcsncpy(m_lf.lfFaceName, chosen.c_str(), LF_FACESIZE - 1);
    m_lf.lfFaceName[LF_FACESIZE - 1] = 0;

    if (!m_font.CreateFontIndirect(&m_lf))
        return false;
    {
        tellan::gdi::ScopedSelect selected(dc, &m_font);
        dc->GetTextMetrics(&m_tm);
    }
    m_dwAttr = attr;
    return true;
}

void CFontEx::Select(CDC* dc)
{
    if (!dc)
        return;
    dc->SelectObject(&m_font);
    // The first selection remembers the caller's mode; a repeated one must not overwrite it.
    if (m_bRotated && m_nOldGM == 0)
        m_nOldGM = dc->SetGraphicsMode(GM_ADVANCED);
}

void CFontEx::SelectWithTextColor(CDC* dc, COLORREF text)
{
    if (!dc)
        return;
    const COLORREF old = dc->SetTextColor(ResolveTextColor(text, dc->IsPrinting()));
    // GCOLOR_AUTO marks that no colour is stored yet. Just the first colour replaced is kept, so
    // after several selections Deselect still brings back the caller's one.
    if (m_crOldText == GCOLOR_AUTO)
        m_crOldText = old;
    Select(dc);
}

void CFontEx::SelectWithColors(CDC* dc, COLORREF text, COLORREF back)
{
    if (!dc)
        return;
    if (back & GCOLOR_NONE) {
        dc->SetBkMode(TRANSPARENT);
    } else {
        dc->SetBkMode(OPAQUE);
        const COLORREF old = dc->SetBkColor(ResolveBackColor(back, dc->IsPrinting()));
        if (m_crOldBk == GCOLOR_AUTO)
            m_crOldBk = old;
    }
    SelectWithTextColor(dc, text);
}

void CFontEx::Deselect(CDC* dc)
{
    if (!dc)
        return;
    if (m_crOldBk != GCOLOR_AUTO)
        dc->SetBkColor(m_crOldBk);
    if (m_crOldText != GCOLOR_AUTO)
        dc->SetTextColor(m_crOldText);
    if (m_nOldGM != 0)
        dc->SetGraphicsMode(m_nOldGM);
    // The stock font takes the place of m_font, so the context no longer uses that font when this
    // object dies. The caller's earlier font does not return here.
    dc->SelectStockObject(SYSTEM_FONT);
    m_crOldBk = m_crOldText = GCOLOR_AUTO;
    m_nOldGM = 0;
}

// ---- CDCMeta

CDCMeta::CDCMeta(CDC* dc) : m_pDC(dc), m_saved(dc)
{
    if (!dc)
        return;
    SetOutputDC(dc->m_hDC);
    SetAttribDC(dc->m_hAttribDC);
    m_bPrinting = dc->m_bPrinting;
}

CDCMeta::~CDCMeta()
{
    // The handles are the caller's: released, not deleted; the caller's state comes back when
    // m_saved ends.
    ReleaseAttribDC();
    ReleaseOutputDC();
}

bool CDCMeta::IsMonochrome() const
{
    const int colours = GetDeviceCaps(NUMCOLORS);
    // NUMCOLORS is -1 on devices deeper than 8 bits, so a negative count means many colours, not
    // few.
    return colours >= 0 && colours <= 2 && GetDeviceCaps(PLANES) < 2;
}

void CDCMeta::DrawRectOutline(const CRect& r)
{
    MoveTo(r.left, r.top);
    LineTo(r.right, r.top);
    LineTo(r.right, r.bottom);
    LineTo(r.left, r.bottom);
    LineTo(r.left, r.top);
}

// w is the weight of the line colour, 0 to 255. The two products are truncated separately: for w =
// 128, a channel of 200 over 100 gives 100 + 49 = 149. The result overwrites the pixel; what was
// there is not read.
void CDCMeta::plotAA(int x, int y, int w, COLORREF line, COLORREF back)
{
    const int a = w * 100, b = 25500 - w * 100;
    auto mix = [&](int shift) {
        const int l = int((line >> shift) & 0xFF), k = int((back >> shift) & 0xFF);
        return COLORREF((l * a / 25500 + k * b / 25500) & 0xFF) << shift;
    };
    SetPixelV(x, y, mix(0) | mix(8) | mix(16));
}

void CDCMeta::AALineTo(int x2, int y2, COLORREF line, COLORREF back)
{
    // A flagged colour is no colour to mix with: it means what it means everywhere else.
    line = ResolveTextColor(line, IsPrinting());
    back = ResolveBackColor(back, IsPrinting());
    const CPoint start = GetCurrentPosition();
    // The position moves to the end point right after the start is read, so the next segment joins
    // on even if nothing of this one is plotted.
    MoveTo(x2, y2);
    // 64-bit steps: the engine's clamped coordinates (a few million pixels off the device)
    // would overflow the 8.8 products.
    long long a1 = start.x, b1 = start.y, a2 = x2, b2 = y2; // a: major axis, b: minor
    const bool shallow = std::llabs(b2 - b1) < std::llabs(a2 - a1);
    if (!shallow) {
        std::swap(a1, b1);
        std::swap(a2, b2);
    }
    // The walk goes upward along the major axis, so swapped end points give the same pixels. The
    // end with the larger coordinate is left out, and a line of no length plots nothing.
    if (a2 < a1) {
        std::swap(a1, a2);
        std::swap(b1, b2);
    }
    const long long da = a2 - a1, db = b2 - b1;
    // Slope in 256ths of a pixel: 4 across and 2 down gives 128, so at the second step f & 0xFF is
    // 128 and the two neighbours get weights 128 and 127.
    const long long g = da != 0 ? (db * 256) / da : 0;
    long long f = b1 * 256;
    long long from = a1, to = a2;
    // A long line is walked only across the clip box: the steps outside it plot nothing,
    // and f at a step is f0 + k * g either way.
    if (da > kAAWalkAll) {
        CRect box;
        GetClipBox(&box);
        const long long lo = shallow ? box.left : box.top, hi = shallow ? box.right : box.bottom;
        from = std::max(from, lo);
        to = std::min(to, hi);
        if (from > a1)
            f += (from - a1) * g;
    }
    for (long long a = from; a < to; ++a) {
        // The mask and the arithmetic shift both round down, so negative coordinates split
        // correctly too: f = -64 gives pixel -1 and fraction 192.
        const int frac = int(f & 0xFF);
        const long long bi = f >> 8;
        f += g;
        const int ai = int(a);
        if (shallow) {
            plotAA(ai, int(bi), 255, line, back);
            plotAA(ai, int(bi + 1), frac, line, back);
            plotAA(ai, int(bi - 1), 255 - frac, line, back);
        } else {
            plotAA(int(bi), ai, 255, line, back);
            plotAA(int(bi + 1), ai, frac, line, back);
            plotAA(int(bi - 1), ai, 255 - frac, line, back);
        }
    }
}

COLORREF CDCMeta::BlendColor(COLORREF a, COLORREF b, BYTE f)
{
    // Halves three channels at once; the mask drops the bit that the shift carries into the
    // channel below. Each half is truncated, so 255 with 255 gives 254.
    auto avg = [](COLORREF p, COLORREF q) { return ((p >> 1) & 0x7F7F7F) + ((q >> 1) & 0x7F7F7F); };
    switch (f) {
    case 0: return a;
    case 64: return avg(a, avg(a, b));
    case 128: return avg(b, a);
    case 191: return avg(b, avg(b, a));
    case 255: return b;
    default: {
        COLORREF r = 0;
        for (int shift = 0; shift <= 16; shift += 8) {
            const unsigned ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
            r |= (((cb * f + ca * (255u - f)) / 256u) & 0xFF) << shift;
        }
        return r;
    }
    }
}

void CDCMeta::TranslucentFillRect(int x1, int y1, int x2, int y2, COLORREF tint, COLORREF back, BYTE alpha)
{
    if (IsMonochrome())
        return;
    tint = ResolveTextColor(tint, IsPrinting());
    back = ResolveBackColor(back, IsPrinting());
    if (x1 > x2)
        std::swap(x1, x2);
    if (y1 > y2)
        std::swap(y1, y2);
    CRect r(x1, y1, x2, y2);
    if (!CanReadPixels()) {
        // A printer cannot give back what is drawn: lay the tint over it instead.
        FillAlphaRect(&r, tint, alpha);
        return;
    }
    // Only the pixels inside the clip box can change, so only they are copied: a band whose
    // edge lies far off the device must not cost a bitmap millions of pixels wide.
    CRect box;
    GetClipBox(&box);
    r = CRect(std::max(r.left, box.left), std::max(r.top, box.top), std::min(r.right, box.right),
              std::min(r.bottom, box.bottom));
    if (r.IsRectEmpty())
        return;
    const COLORREF tinted = BlendColor(back, tint, alpha);
    CBitmap* saved = CopyToBitmap(r);
    if (!saved)
        return;
    FillSolidRect(&r, tinted);
    CDC mem;
    if (mem.CreateCompatibleDC(this)) {
        {
            tellan::gdi::ScopedSelect selected(&mem, saved);
            TransparentBlt(r.left, r.top, r.Width(), r.Height(), &mem, 0, 0, r.Width(), r.Height(), back);
        }
        mem.DeleteDC();
    }
    delete saved;
}

CBitmap* CDCMeta::CopyToBitmap(const CRect& r)
{
    if (!CanReadPixels() || r.IsRectEmpty())
        return nullptr;
    auto* bmp = new (std::nothrow) CBitmap;
    if (!bmp) {
        criticalMemoryError("rv", "cdcmeta", __LINE__);
        return nullptr;
    }
    CDC mem;
    if (!bmp->CreateCompatibleBitmap(this, r.Width(), r.Height()) || !mem.CreateCompatibleDC(this)) {
        delete bmp;
        return nullptr;
    }
    {
        tellan::gdi::ScopedSelect selected(&mem, bmp);
        mem.BitBlt(0, 0, r.Width(), r.Height(), this, r.left, r.top, SRCCOPY);
    }
    return bmp;
}

// ---- device scaling and pens

namespace {

int screenCaps(int index)
{
    CDC screen;
    screen.CreateCompatibleDC(nullptr);
    const int v = screen.GetDeviceCaps(index);
    screen.DeleteDC();
    return v > 0 ? v : 96;
}

// Only printing scales: 3 pixels on a screen of 96 dots per inch become 18.75 on a printer of 600,
// cut down to 18.
int scaleBy(CDC* dc, int v, int index)
{
    if (!dc || !dc->IsPrinting())
        return v;
    const double scaled = double(v) * dc->GetDeviceCaps(index) / screenCaps(index);
    // A size beyond what an int holds (a wild profile value) stops at the int's range.
    return int(std::clamp(scaled, double(INT_MIN), double(INT_MAX)));
}

} // namespace

int ScaleX(CDC* dc, int v)
{
    return scaleBy(dc, v, LOGPIXELSX);
}

int ScaleY(CDC* dc, int v)
{
    return scaleBy(dc, v, LOGPIXELSY);
}

int ScaleXY(CDC* dc, int v)
{
    if (!dc || !dc->IsPrinting())
        return v;
    return std::max(ScaleX(dc, v), ScaleY(dc, v));
}

int StylePenDashes(CDC* dc, int style, DWORD pattern[4])
{
    static const DWORD kDash[] = {17, 7};
    static const DWORD kDot[] = {2, 4};
    static const DWORD kDashDot[] = {8, 7, 2, 7};
    const DWORD* base = nullptr;
    int count = 0;
    switch (style) {
    case 1: base = kDash, count = 2; break;
    case 2: base = kDot, count = 2; break;
    case 3: base = kDashDot, count = 4; break;
    default: break;
    }
    // Sized like the pen widths: a dash on a 600 dpi page is as long as on the screen.
    for (int i = 0; i < count; ++i) pattern[i] = DWORD(std::max(ScaleXY(dc, int(base[i])), 1));
    return count;
}

void CreateStylePen(CPen& pen, CDC* dc, int style, int width, COLORREF c)
{
    const int w = ScaleXY(dc, width);
    DWORD pattern[4];
    const int count = StylePenDashes(dc, style, pattern);
    pen.DeleteObject();
    if (count == 0) {
        pen.CreatePen(PS_SOLID, w, c);
        return;
    }
    LOGBRUSH lb;
    lb.lbStyle = BS_SOLID;
    lb.lbColor = c;
    pen.CreatePen(PS_GEOMETRIC | PS_USERSTYLE, w, &lb, count, pattern);
}
