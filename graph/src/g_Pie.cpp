#include "graph/g_Pie.h"

#include <algorithm>
#include <cmath>
#include "g_engine_p.h"
#include "graph/g_curve.h"
#include "graph/g_errors.h"

#include "gauge_window.h"
#include "platform/textutil.h"

namespace {

constexpr int kHatches[6] = {HS_BDIAGONAL, HS_CROSS, HS_DIAGCROSS, HS_FDIAGONAL, HS_HORIZONTAL, HS_VERTICAL};

// Whether p and q lie on one ray from c.
bool same_radial(CPoint c, CPoint p, CPoint q)
{
    const long long px = 0LL + p.x - c.x, py = 0LL + p.y - c.y, qx = 0LL + q.x - c.x, qy = 0LL + q.y - c.y;
    return px * qy - py * qx == 0 && px * qx + py * qy >= 0;
}

} // namespace

G_Pie::G_Pie() : m_bMonochrome(false)
{
}

// Turns monochrome off again, so UseMonochrome(true) has to come after the last Add.
void G_Pie::Add(int percentage, const wchar_t* label, unsigned long color)
{
    m_slices.push_back({percentage, COLORREF(color), CString(label)});
    m_bMonochrome = false;
}

void G_Pie::SetFont(const wchar_t* face, int size, unsigned long attributes)
{
    m_font.SetFont(face, size, DWORD(attributes));
}

void G_Pie::UseMonochrome(bool on)
{
    m_bMonochrome = on;
}

const G_Pie::Slice& G_Pie::slice(int i) const
{
    if (i < 0 || size_t(i) >= m_slices.size()) throw CInvalidArgException("G_Pie: slice index out of range");
    return m_slices[size_t(i)];
}

COLORREF G_Pie::get_color(int i, bool inverse) const
{
    const Slice& s = slice(i);
    if (m_bMonochrome) return RGB(0, 0, 0);
    if (s.color & GCOLOR_AUTO) {
        // The curves' automatic colours: one palette for the whole library.
        const COLORREF c = CurveAutoColor(i);
        return inverse ? RGB(255 - GetRValue(c), 255 - GetGValue(c), 255 - GetBValue(c)) : c;
    }
    return inverse ? RGB(0, 0, 0) : s.color;
}

int G_Pie::get_hatch(int i) const
{
    // Called for its range check alone, which throws on a bad index.
    slice(i);
    return kHatches[i % 6];
}

// Positive angles turn clockwise, since y grows downwards. Truncation pulls points towards the
// centre.
CPoint G_Pie::get_arc(const CRect& rect, double angle, double radius)
{
    const CPoint c = rect.CenterPoint();
    return {c.x + int(std::trunc(std::cos(angle) * radius)), c.y + int(std::trunc(std::sin(angle) * radius))};
}

// A 400 by 300 rectangle gives a 300 square moved 50 to the right.
CRect G_Pie::pie_square(const CRect& rect)
{
    const int d = std::min(rect.Width(), rect.Height());
    CRect sq(rect.left, rect.top, rect.left + d, rect.top + d);
    sq.OffsetRect((rect.Width() - d) / 2, (rect.Height() - d) / 2);
    return sq;
}

CRect G_Pie::default_rect(const CRect& client)
{
    CRect r = client;
    r.DeflateRect(client.Width() / 8, client.Height() / 8);
    return r;
}

// Draws a line from the rim to 1.1 times the radius, then a short horizontal stub away from the
// pie, and centres the label vertically at its end. Text is measured with the font selected in dc.
void G_Pie::show_lbl(CDC* dc, const CRect& square, double angle, double radius, int i) const
{
    const CPoint p1 = get_arc(square, angle, radius);
    CPoint p2 = get_arc(square, angle, 1.1 * radius);
    dc->SelectStockObject(BLACK_PEN);
    dc->SetTextColor(RGB(0, 0, 0));
    dc->MoveTo(p1.x, p1.y);
    dc->LineTo(p2.x, p2.y);
    const int w = dc->GetTextExtent(CString(L"a")).cx;
    if (std::cos(angle) >= 0) {
        p2.x += w;
        dc->SetTextAlign(TA_LEFT | TA_TOP);
    } else {
        p2.x -= w;
        dc->SetTextAlign(TA_RIGHT | TA_TOP);
    }
    dc->LineTo(p2.x, p2.y);
    const CString& label = slice(i).label;
    const CSize ext = dc->GetTextExtent(label);
    dc->TextOut(p2.x, p2.y - ext.cy / 2, label);
}

void G_Pie::show_pct(CDC* dc, CPoint q, double angle, int i) const
{
    const CString text = CString(std::to_wstring(slice(i).percentage)) + L"%";
    dc->SetTextColor(get_color(i, true));
    // Aligns the text so that it grows from q towards the centre and stays within the slice more
    // easily.
    dc->SetTextAlign((std::cos(angle) >= 0 ? TA_RIGHT : TA_LEFT) | (std::sin(angle) >= 0 ? TA_BOTTOM : TA_TOP));
    dc->TextOut(q.x, q.y, text);
}

void G_Pie::Draw(HWND wnd, CRect* rect)
{
    CBackingWidget* w = gauge_detail::backing_widget(wnd);
    if (!w) return;
    CClientDC dc(w);
    CRect rc = rect ? *rect : default_rect(w->clientRect());
    Draw(&dc, &rc);
}

void G_Pie::Draw(CDC* pdc, CRect* rect)
{
    if (!pdc || !rect) return;
    CDCMeta dc(pdc);
    const double pi = pi_greco();
    // A rectangle given corner to corner the other way round is the same place; its negative
    // sizes would turn the radius negative and every slice half a turn round.
    CRect box = sane_rect(*rect);
    box.NormalizeRect();
    const CRect square = pie_square(box);
    const double r = square.Width() / 2.0;
    double a = -pi / 2;

    dc.SetBkMode(TRANSPARENT);
    CFontEx font(&dc, m_font);
    {
        FontSelection selected(&dc, font);
        for (int i = 0; i < int(m_slices.size()); ++i) {
            const int p = m_slices[size_t(i)].percentage;
            if (p <= 0) continue;
            CBrush brush;
            if (m_bMonochrome)
                brush.CreateHatchBrush(get_hatch(i), get_color(i, false));
            else
                brush.CreateSolidBrush(get_color(i, false));
            CPen pen;
            pen.CreatePen(PS_SOLID, 1, get_color(i, false));
            ScopedSelect selectedBrush(&dc, &brush);
            ScopedSelect selectedPen(&dc, &pen);

            const double s = double(p) * 2 * pi / 100;
            const double e = a + s;
            const double m = a + s / 2;
            const CPoint to = get_arc(square, a, r);
            CPoint from = get_arc(square, e, r);
            // Arc points that truncate onto one radial give the wedge no sweep.  After nearly a
            // full turn, or more (when the end point lies anywhere on the circle), that is the
            // whole circle: one point for both ends.  A sliver would be drawn as the whole circle
            // too, over the slices before it; it covers no pixel of its own, so it is left out.
            const bool whole = s >= 2 * pi || (s > pi && same_radial(square.CenterPoint(), from, to));
            if (whole) from = to;
            if (whole || !same_radial(square.CenterPoint(), from, to))
                dc.Pie(square.left, square.top, square.right, square.bottom, from.x, from.y, to.x, to.y);
            show_lbl(&dc, square, m, r, i);
            show_pct(&dc, get_arc(square, m, 2 * r / 3), m, i);
            a = e;
        }
    }
    ScopedSelect hollow(&dc, NULL_BRUSH);
    dc.Ellipse(square.left, square.top, square.right, square.bottom);
}
