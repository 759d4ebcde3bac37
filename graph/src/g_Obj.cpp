#include "graph/g_Obj.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "g_engine_p.h"
#include "graph/g_curve.h"
#include "platform/diag.h"

namespace {

// A private copy of a bitmap (same size, planes and depth), through two memory contexts.
std::unique_ptr<CBitmap> gdiCopyBitmap(HBITMAP bmp)
{
    CBitmap* src = CBitmap::FromHandle(bmp);
    BITMAP bm{};
    if (!src || !src->GetBitmap(&bm) || bm.bmWidth <= 0 || bm.bmHeight <= 0) return nullptr;
    auto copy = std::make_unique<CBitmap>();
    if (!copy->CreateBitmap(bm.bmWidth, bm.bmHeight, bm.bmPlanes, bm.bmBitsPixel, nullptr)) return nullptr;
    CDC from, to;
    from.CreateCompatibleDC(nullptr);
    to.CreateCompatibleDC(nullptr);
    {
        ScopedSelect source(&from, src);
        ScopedSelect target(&to, copy.get());
        to.BitBlt(0, 0, bm.bmWidth, bm.bmHeight, &from, 0, 0, SRCCOPY);
    }
    return copy;
}

// Copies the bitmap at its own pixel size with its top-left corner at (x, y).
void gdiDrawBitmap(CDC* dc, CBitmap& bmp, int x, int y)
{
    BITMAP bm{};
    if (!bmp.GetBitmap(&bm)) return;
    CDC mem;
    if (!mem.CreateCompatibleDC(dc)) return;
    ScopedSelect selected(&mem, &bmp);
    dc->BitBlt(x, y, bm.bmWidth, bm.bmHeight, &mem, 0, 0, SRCCOPY);
}

} // namespace

G_Obj::G_Obj(ObjType type, const wchar_t* text)
{
    m_size = gset::dimensioneMinimaObj();
    m_half = m_size / 2;
    m_textStyle.SetFont(nullptr, gset::fontSizeObj(), 0);
    m_type = type;
    SetText(text);
}

// Assignment begins by freeing the polygon buffers, so both pointers must already be null when it
// runs on a new object.
G_Obj::G_Obj(const G_Obj& other)
{
    *this = other;
}

// Deep copy: polygon and bitmap are duplicated, so either object can be destroyed first. If a
// polygon allocation fails, the copy keeps its type but has no points.
G_Obj& G_Obj::operator=(const G_Obj& other)
{
    if (this == &other) return *this;
    free_poly();
    m_bitmap.reset();
    m_bHidden = other.m_bHidden;
    m_type = other.m_type;
    m_fore = other.m_fore;
    m_back = other.m_back;
    m_text = other.m_text;
    m_p1 = other.m_p1;
    m_p2 = other.m_p2;
    m_p3 = other.m_p3;
    m_size = other.m_size;
    m_half = other.m_half;
    m_textStyle = other.m_textStyle;
    m_pt = other.m_pt;
    m_pt2 = other.m_pt2;
    m_penStyle = other.m_penStyle;
    m_penWidth = other.m_penWidth;
    if (other.m_nPoly > 1) {
        // SetUserPoly forces the polygon type, yet an object may hold points while showing another
        // shape, so the type is put back.
        const ObjType keep = m_type;
        // The stored count includes the closing point, which SetUserPoly adds again: a triangle
        // has 4 stored points, passes 3 and ends with 4.
        SetUserPoly(other.m_nPoly - 1, other.m_Poly);
        m_type = keep;
    }
    if (other.m_bitmap) SetBitmap(HBITMAP(other.m_bitmap->GetSafeHandle()));
    return *this;
}

G_Obj::~G_Obj()
{
    free_poly();
}

// Resetting the count along with the pointers is what makes draw_shape skip the polygon
// afterwards.
void G_Obj::free_poly()
{
    delete[] m_correctedPoly;
    delete[] m_Poly;
    m_correctedPoly = nullptr;
    m_Poly = nullptr;
    m_nPoly = 0;
}

void G_Obj::Style(DWORD fore, DWORD back, int size)
{
    m_fore = fore;
    m_back = back;
    // Sizes feed pixel sums: keep them far from int's limits.
    m_size = std::clamp(size, gset::dimensioneMinimaObj(), 1 << 16);
    m_half = m_size / 2;
}

bool G_Obj::SetUserPoly(int n, const CPoint* pts)
{
    free_poly();
    if (n <= 0 || !pts) return false;
    m_correctedPoly = new (std::nothrow) CPoint[size_t(n) + 1];
    if (!m_correctedPoly) {
        criticalMemoryError("m_correctedPoly", "g_Obj", __LINE__);
        return false;
    }
    m_Poly = new (std::nothrow) CPoint[size_t(n) + 1];
    if (!m_Poly) {
        criticalMemoryError("m_Poly", "g_Obj", __LINE__);
        free_poly();
        return false;
    }
    m_type = GO_POLYGON;
    m_nPoly = n + 1;
    // Corners are offsets from the object's point: far beyond any device they would overflow
    // the sum with it.
    std::transform(pts, pts + n, m_Poly, [](const CPoint& p) { return CPoint(sane_coord(p.x), sane_coord(p.y)); });
    m_Poly[n] = m_Poly[0];
    return true;
}

// Keeps a private copy, so the caller still owns its handle. Null, or a bitmap that cannot be
// copied, leaves the object without one.
void G_Obj::SetBitmap(HBITMAP bmp)
{
    m_bitmap.reset();
    if (!bmp) return;
    m_bitmap = gdiCopyBitmap(bmp);
}

bool G_Obj::prepare_plot(G_Curve* curve, G_AsseX* X, G_AsseY* Y)
{
    CPoint a, b;
    bool va = false, vb = false;
    // A NaN position is a gap, as for curve points: nothing is drawn at the axis end it would
    // be clamped to (a label position only is clamped).  An infinity is clamped at its end,
    // as any value beyond the range is: a band from 2 to +inf covers the plot right of 2.
    auto finite = [](double u, double v) { return !std::isnan(u) && !std::isnan(v); };
    switch (m_type) {
    case GO_HSEGMENT:
        curve->getCurvePoint(m_p1, m_p2, X, Y, &a, &va);
        curve->getCurvePoint(m_p3, m_p2, X, Y, &b, &vb);
        m_pt = a;
        m_pt2 = b.x;
        return (va || vb) && finite(m_p1, m_p3);
    case GO_VSEGMENT:
        curve->getCurvePoint(m_p1, m_p2, X, Y, &a, &va);
        curve->getCurvePoint(m_p1, m_p3, X, Y, &b, &vb);
        m_pt = a;
        m_pt2 = b.y;
        return (va || vb) && finite(m_p2, m_p3);
    case GO_VLINE:
    case GO_HLINE:
        curve->getCurvePoint(m_p1, m_p2, X, Y, &m_pt, &va);
        return !std::isnan(m_type == GO_VLINE ? m_p1 : m_p2);
    case GO_VAREA:
        curve->getCurvePoint(m_p1, Y->Min(), X, Y, &a, &va);
        curve->getCurvePoint(m_p2, Y->Min(), X, Y, &b, &vb);
        m_pt = CPoint(a.x, b.x);
        return finite(m_p1, m_p2);
    case GO_HAREA:
        curve->getCurvePoint(X->Min(), m_p1, X, Y, &a, &va);
        curve->getCurvePoint(X->Min(), m_p2, X, Y, &b, &vb);
        m_pt = CPoint(a.y, b.y);
        return finite(m_p1, m_p2);
    default:
        curve->getCurvePoint(m_p1, m_p2, X, Y, &m_pt, &va);
        return va;
    }
}

// Sets m_pt directly instead of through prepare_plot. m_pt2 is left as it was, so segments depend
// on an earlier prepare_plot for their far end.
void G_Obj::draw(CDCMeta* dc, CPoint pt, G_AsseX* X, G_AsseY* Y, const CRect* outer, const CRect* plot, DWORD fore,
                 DWORD back, gobjPosition pos)
{
    m_pt = pt;
    draw(dc, X, Y, outer, plot, fore, back, pos);
}

void G_Obj::draw(CDCMeta* dc, G_AsseX* X, G_AsseY* Y, const CRect* outer, const CRect* plot, DWORD fore, DWORD back,
                 gobjPosition pos)
{
    if (m_bHidden) return;
    const COLORREF colour = ResolveTextColor(dc, (m_fore & GCOLOR_AUTO) ? fore : m_fore);
    CPen pen;
    pen.CreatePen(m_penStyle, ScaleXY(dc, m_penWidth), colour);
    ScopedSelect selectedPen(dc, &pen);
    const bool filled = !(m_back & GCOLOR_NONE);
    CBrush brush;
    if (filled) brush.CreateSolidBrush(ResolveBackColor(dc, m_back));
    ScopedSelect selectedBrush = filled ? ScopedSelect(dc, &brush) : ScopedSelect(dc, HOLLOW_BRUSH);
    if (filled) {
        dc->SetBkColor(ResolveBackColor(dc, m_back));
        dc->SetBkMode(OPAQUE);
    } else {
        dc->SetBkMode(TRANSPARENT);
    }
    dc->SetTextColor(colour);

    bool automatic = false, above = true;
    switch (m_type) {
    case GO_TEXT:
        if (m_textStyle.GetAttr() & GTXT_ABOVE) above = true;
        else if (m_textStyle.GetAttr() & GTXT_BELOW) above = false;
        else if (pos == GP_ABOVE) above = true;
        else automatic = true;
        break;
    case GO_HSEGMENT:
    case GO_VSEGMENT:
    case GO_PROJECTION:
    case GO_POLYGON:
    case GO_VLINE:
    case GO_HLINE:
    case GO_VAREA:
    case GO_HAREA:
    case GO_PROJECTION_AREA:
        above = false;
        break;
    default:
        automatic = pos == GP_AUTO;
        above = true;
        break;
    }
    if (automatic) {
        above = m_pt.y > outer->CenterPoint().y;
        if (above) {
            if (m_type != GO_TEXT) m_pt.y -= ScaleY(dc, 2 * m_size + 1);
        } else {
            m_pt.y += ScaleY(dc, 1);
        }
    }
    draw_shape(dc, X, Y, plot, colour, back, above);
    if (!m_text.IsEmpty()) {
        // A band's pixel position holds its two edges, not a point: its label goes inside
        // the band at its top-left corner, not at a coordinate taken from the other axis.
        CPoint at = m_pt;
        const int inset = ScaleX(dc, m_half) + 2;
        if (m_type == GO_VAREA && plot) at = CPoint(std::min(m_pt.x, m_pt.y) + inset, area_scale(plot, X, Y).top);
        else if (m_type == GO_HAREA && plot) at = CPoint(plot->left + inset, std::min(m_pt.x, m_pt.y));
        draw_text(dc, at, outer, plot, above);
    }
}

CRect G_Obj::area_scale(const CRect* plot, G_AsseX* X, G_AsseY* Y)
{
    CRect r = *plot;
    if (X) {
        // The scale's last pixel column is part of it: the edge after it is exclusive.
        const int right = X->scalePoint(X->Max());
        if (right > r.left && right < r.right) r.right = right + 1;
    }
    if (Y) {
        const int top = Y->scalePoint(Y->Max());
        if (top > r.top && top < r.bottom) r.top = top;
    }
    return r;
}

// Rounds an odd half size up to even, 5 to 6, and the change stays in m_half, so a label drawn
// afterwards uses the larger value.
void G_Obj::draw_diamond(CDCMeta* dc, CPoint pt)
{
    if (m_half & 1) ++m_half;
    const int a = ScaleX(dc, m_half), b = ScaleY(dc, m_half);
    CPoint p[4] = {{pt.x, pt.y - b}, {pt.x + a, pt.y}, {pt.x, pt.y + b}, {pt.x - a, pt.y}};
    dc->SetPolyFillMode(WINDING);
    dc->Polygon(p, 4);
}

void G_Obj::draw_shape(CDCMeta* dc, G_AsseX* X, G_AsseY* Y, const CRect* plot, COLORREF colour, DWORD back, bool above)
{
    const int x = m_pt.x, y = m_pt.y;
    const int a = ScaleX(dc, m_half), b = ScaleY(dc, m_half);
    switch (m_type) {
    case GO_SQUARE:
        dc->Rectangle(x - a, y - b, x + a, y + b);
        break;
    case GO_CIRCLE:
        dc->Ellipse(x - a, y - b, x + a, y + b);
        break;
    case GO_DIAMOND:
        draw_diamond(dc, m_pt);
        break;
    case GO_STAR: {
        const int w = 2 * ScaleX(dc, m_size), h = 2 * ScaleY(dc, m_size);
        CPoint p[11] = {{x - w / 2, y - h / 8}, {x - w / 8, y - h / 8}, {x, y - h / 2},         {x + w / 8, y - h / 8},
                        {x + w / 2, y - h / 8}, {x + w / 5, y + h / 8}, {x + w / 3, y + h / 2}, {x, y + h / 3},
                        {x - w / 3, y + h / 2}, {x - w / 5, y + h / 8}, {x - w / 2, y - h / 8}};
        dc->SetPolyFillMode(WINDING);
        dc->Polygon(p, 11);
        break;
    }
    case GO_ARROW: {
        const int L = ScaleY(dc, m_size);
        dc->SetPolyFillMode(WINDING);
        if (above) {
            CPoint p[3] = {{x, y + L + b}, {x - a, y + L}, {x + a, y + L}};
            dc->Polygon(p, 3);
            dc->MoveTo(x, y + L);
            dc->LineTo(x, y);
        } else {
            CPoint p[3] = {{x, y}, {x - a, y + b}, {x + a, y + b}};
            dc->Polygon(p, 3);
            dc->MoveTo(x, y + b);
            dc->LineTo(x, y + b + L);
        }
        break;
    }
    case GO_BITMAP:
        if (m_bitmap) {
            BITMAP bm{};
            m_bitmap->GetBitmap(&bm);
            m_size = std::max<int>(bm.bmWidth, bm.bmHeight);
            m_half = m_size / 2;
            gdiDrawBitmap(dc, *m_bitmap, x - ScaleX(dc, m_half), y - ScaleY(dc, m_half));
        }
        break;
    case GO_TEXT:
        break;
    case GO_POLYGON:
        if (m_nPoly > 0) {
            for (int i = 0; i < m_nPoly; ++i)
                m_correctedPoly[i] = CPoint(x + ScaleX(dc, m_Poly[i].x), y + ScaleY(dc, m_Poly[i].y));
            dc->SetPolyFillMode(WINDING);
            dc->Polygon(m_correctedPoly, m_nPoly);
        }
        break;
    case GO_HSEGMENT: {
        const int t = ScaleY(dc, gset::codineSegmenti());
        dc->MoveTo(x, y - t);
        dc->LineTo(x, y + t);
        dc->MoveTo(x, y);
        dc->LineTo(m_pt2, y);
        dc->MoveTo(m_pt2, y - t);
        dc->LineTo(m_pt2, y + t);
        break;
    }
    case GO_VSEGMENT: {
        const int t = ScaleX(dc, gset::codineSegmenti());
        dc->MoveTo(x - t, y);
        dc->LineTo(x + t, y);
        dc->MoveTo(x, y);
        dc->LineTo(x, m_pt2);
        dc->MoveTo(x - t, m_pt2);
        dc->LineTo(x + t, m_pt2);
        break;
    }
    case GO_PROJECTION: {
        CPen dashed;
        CreateStylePen(dashed, dc, 1, 1, colour);
        {
            ScopedSelect selected(dc, &dashed);
            dc->MoveTo(x, y);
            dc->LineTo(x, X->ZeroGrafico());
            dc->MoveTo(x, y);
            dc->LineTo(Y->ZeroGrafico(), y);
        }
        draw_diamond(dc, m_pt);
        break;
    }
    case GO_VLINE:
        dc->MoveTo(x, area_scale(plot, X, Y).top);
        dc->LineTo(x, plot->bottom);
        break;
    case GO_HLINE:
        dc->MoveTo(plot->left, y);
        dc->LineTo(area_scale(plot, X, Y).right, y);
        break;
    case GO_VAREA:
        dc->TranslucentFillRect(m_pt.x, area_scale(plot, X, Y).top, m_pt.y, plot->bottom, colour, back, 128);
        break;
    case GO_HAREA:
        dc->TranslucentFillRect(plot->left, m_pt.x, area_scale(plot, X, Y).right, m_pt.y, colour, back, 128);
        break;
    case GO_PROJECTION_AREA: {
        const int r = (std::isfinite(m_p3) ? int(std::clamp(m_p3, 0.0, 1e6)) : 0) / 2;
        dc->TranslucentFillRect(Y->ZeroGrafico(), y - r, x + r, y + r, colour, back, 128);
        dc->TranslucentFillRect(x - r, y + r, x + r, X->ZeroGrafico(), colour, back, 128);
        break;
    }
    }
}

void G_Obj::draw_text(CDCMeta* dc, CPoint pt, const CRect*, const CRect*, bool above)
{
    DWORD attr = m_textStyle.GetAttr();
    int x = pt.x, y = pt.y;
    UINT align;
    if (attr & GTXT_VERT90) {
        if (!above) {
            y += ScaleY(dc, m_size + 1);
            attr |= GTXT_VERT270;
        } else {
            attr &= ~GTXT_VERT270;
        }
        align = (attr & GTXT_RIGHT) ? (TA_LEFT | TA_TOP) : TA_BOTTOM;
    } else {
        if (attr & GTXT_CENTER) {
            x = pt.x + m_half + 2;
            align = TA_CENTER;
        } else if (attr & GTXT_RIGHT) {
            x = pt.x + m_half + 2;
            align = TA_RIGHT;
        } else {
            x = pt.x - ScaleX(dc, m_half) - 2;
            align = TA_LEFT;
        }
        align |= above ? TA_BOTTOM : TA_TOP;
    }
    CFontEx font;
    font.Create(dc, m_textStyle.GetFace().c_str(), m_textStyle.GetSize(), attr);
    FontSelection selected(dc, font);
    dc->SetTextAlign(align);
    dc->TextOut(x, y, m_text);
}
