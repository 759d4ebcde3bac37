#include "graph/roundgauge.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "gauge_settings.h"
#include "g_engine_p.h"
#include "graph/cdcmeta.h"
#include "platform/gdi/scoped.h"
#include "platform/textutil.h"

namespace {

// Painting stops this far outside the clip box: the rounded corners of a cut lie beyond it.
constexpr int kClipMargin = 16;

// The needle cut to the context's clip box widened by the margin, as its corners; their number,
// 0 when nothing of it can be painted.
int clip_needle(CDC* dc, const CPoint tri[3], CPoint out[7])
{
    CRect box;
    if (dc->GetClipBox(&box) == RGN_ERROR || box.IsRectEmpty()) return 0;
    box.InflateRect(kClipMargin, kClipMargin);
    const auto inside = [&box](CPoint p) {
        return p.x >= box.left && p.x <= box.right && p.y >= box.top && p.y <= box.bottom;
    };
    if (inside(tri[0]) && inside(tri[1]) && inside(tri[2])) {
        std::copy(tri, tri + 3, out);
        return 3;
    }
    // A needle reaching far beyond the device (a large radius): only its visible part becomes
    // a region, which the platform would refuse to build at the full size.  One pass of
    // Sutherland-Hodgman per edge of the box.
    struct P
    {
        double x, y;
    };
    std::vector<P> poly = {{double(tri[0].x), double(tri[0].y)},
                           {double(tri[1].x), double(tri[1].y)},
                           {double(tri[2].x), double(tri[2].y)}};
    const double edges[4] = {double(box.left), double(box.right), double(box.top), double(box.bottom)};
    for (int e = 0; e < 4 && !poly.empty(); ++e) {
        const bool vertical = e < 2;
        const bool keepAbove = e % 2 == 0;
        const double limit = edges[e];
        const auto keep = [&](const P& p) {
            const double v = vertical ? p.x : p.y;
            return keepAbove ? v >= limit : v <= limit;
        };
        std::vector<P> next;
        for (size_t i = 0; i < poly.size(); ++i) {
            const P& a = poly[i];
            const P& b = poly[(i + 1) % poly.size()];
            if (keep(a)) next.push_back(a);
            if (keep(a) != keep(b)) {
                const double t = vertical ? (limit - a.x) / (b.x - a.x) : (limit - a.y) / (b.y - a.y);
                next.push_back(vertical ? P{limit, a.y + t * (b.y - a.y)} : P{a.x + t * (b.x - a.x), limit});
            }
        }
        poly = std::move(next);
    }
    const int n = int(std::min<size_t>(poly.size(), 7));
    for (int i = 0; i < n; ++i)
        out[i] = CPoint(int(std::lround(poly[size_t(i)].x)), int(std::lround(poly[size_t(i)].y)));
    return n;
}

} // namespace

CRoundGauge::CRoundGauge(double minimum, double maximum, bool background)
    : m_dMin(minimum), m_dMax(maximum), m_bBackground(background), m_nMinHalfWidth(2)
{
    // Colours and pen size are read once here, whereas the indicator width is read again at each
    // draw by largh_lancetta.
    const RoundGaugeSettings s;
    m_crInstrum = s.instrumColor();
    m_crIndicator = s.indicatorColor();
    m_nPenSize = s.penSize();
}

void CRoundGauge::Range(double minimum, double maximum)
{
    m_dMin = minimum;
    m_dMax = maximum;
}

void CRoundGauge::Style(unsigned long instrumColor, unsigned long indicatorColor, bool background)
{
    m_crInstrum = COLORREF(instrumColor);
    m_crIndicator = COLORREF(indicatorColor);
    m_bBackground = background;
}

void CRoundGauge::Style2(int penSize, int minHalfWidth)
{
    // Sizes beyond any device would only overflow the needle's arithmetic.
    m_nPenSize = std::clamp(penSize, -(1 << 16), 1 << 16);
    m_nMinHalfWidth = std::clamp(minHalfWidth, -(1 << 16), 1 << 16);
}

// The indicator width is a divisor, so a larger setting gives a thinner needle: r = 100 with 20
// gives 5, while r = 30 gives 1 and is raised to a minimum of 2.
int CRoundGauge::half_width(int r, int indicatorWidth, int minHalfWidth)
{
    return std::max(r / std::max(indicatorWidth, 1), minHalfWidth);
}

void CRoundGauge::needle(double value, double minimum, double maximum, CPoint pivot, int r, int halfWidth,
                         CPoint out[3])
{
    const double pi = pi_greco();
    // Clamped into the range between the limits: a dial whose left end carries the larger
    // value (limits reversed) still shows values in between.
    const double lo = std::min(minimum, maximum), hi = std::max(minimum, maximum);
    if (std::isnan(value)) value = minimum;
    if (value < lo) value = lo;
    if (value > hi) value = hi;
    double theta = pi;
    if (maximum != minimum) {
        theta = pi - (value - minimum) * pi / (maximum - minimum);
        // Finite limits so far apart that the distance, or its product with pi, leaves
        // double's range: the same fraction from halves.
        if ((!std::isfinite(theta) || !std::isfinite(maximum - minimum)) && std::isfinite(minimum) &&
            std::isfinite(maximum))
            theta = pi - (value / 2 - minimum / 2) / (maximum / 2 - minimum / 2) * pi;
    }
    // Limits that are not numbers, or an unbounded range, give no angle: point at the minimum.
    if (!std::isfinite(theta)) theta = pi;
    const CPoint tip(pivot.x + int(std::trunc(std::cos(theta) * r)), pivot.y - int(std::trunc(std::sin(theta) * r)));
    const double phi = theta + pi / 2;
    const int dx = int(std::trunc(std::cos(phi) * halfWidth));
    const int dy = int(std::trunc(std::sin(phi) * halfWidth));
    out[0] = CPoint(pivot.x - dx, pivot.y + dy);
    out[1] = tip;
    out[2] = CPoint(pivot.x + dx, pivot.y - dy);
}

int CRoundGauge::largh_lancetta(CDC* dc, int r) const
{
    RoundGaugeSettings s;
    if (s.indicatorWidth() < 1) s.setIndicatorWidth(1);
    return half_width(r, s.indicatorWidth(), ScaleXY(dc, m_nMinHalfWidth));
}

void CRoundGauge::scale_point(CDC* dc, double value, CPoint pivot, int r, CPoint out[3]) const
{
    needle(value, m_dMin, m_dMax, pivot, r, largh_lancetta(dc, r), out);
}

void CRoundGauge::draw_instrum_bg(CDC* dc, CPoint pivot, int r) const
{
    dc->MoveTo(pivot.x - r, pivot.y);
    dc->LineTo(pivot.x + r, pivot.y);
    // Counterclockwise from the right end to the left end: the upper half.
    dc->Arc(pivot.x - r, pivot.y - r, pivot.x + r, pivot.y + r, pivot.x + r, pivot.y, pivot.x - r, pivot.y);
}

void CRoundGauge::draw_lancetta(CDC* dc, double value, CPoint pivot, int r) const
{
    CPoint tri[3];
    scale_point(dc, value, pivot, r, tri);
    CPoint pts[7];
    const int n = clip_needle(dc, tri, pts);
    CRgn rgn;
    if (n < 3 || !rgn.CreatePolygonRgn(pts, n, ALTERNATE)) return;
    CBrush brush;
    brush.CreateSolidBrush(m_crIndicator);
    dc->FillRgn(&rgn, &brush);
}

void CRoundGauge::draw_bitmap(CDC* dc, HBITMAP bitmap, const CRect& rect) const
{
    CDC mem;
    if (!mem.CreateCompatibleDC(dc)) return;
    CBitmap* bmp = CBitmap::FromHandle(bitmap);
    tellan::gdi::ScopedSelect selected(&mem, bmp);
    dc->BitBlt(rect.left, rect.top, rect.Width(), rect.Height(), &mem, 0, 0, SRCCOPY);
}

CSize CRoundGauge::draw_dial(CDC* dc, double value, CPoint pivot, int r, bool outline)
{
    if (dc && r > 1) {
        CPen pen;
        pen.CreatePen(PS_SOLID, ScaleXY(dc, m_nPenSize), m_crInstrum);
        tellan::gdi::ScopedSelect selected(dc, &pen);
        if (outline) draw_instrum_bg(dc, pivot, r);
        draw_lancetta(dc, value, pivot, r);
    }
    return mk_return(r);
}

CSize CRoundGauge::Draw(CDC* dc, double value, const CRect* rect)
{
    if (!rect) return mk_return(0);
    const CRect box = sane_rect(*rect);
    const int r = std::min(box.Width(), box.Height()) / 2;
    const int y0 = box.bottom - largh_lancetta(dc, r) + sane_coord(ScaleXY(dc, m_nPenSize));
    return draw_dial(dc, value, CPoint(box.CenterPoint().x, y0), r, m_bBackground);
}

CSize CRoundGauge::Draw(CDC* dc, double value, int x, int y, HBITMAP bitmap)
{
    BITMAP info{};
    CBitmap* bmp = bitmap ? CBitmap::FromHandle(bitmap) : nullptr;
    if (!bmp || !bmp->GetBitmap(&info)) return mk_return(0);
    const CRect rect(sane_coord(x), sane_coord(y), sane_coord(x) + sane_coord(int(info.bmWidth)),
                     sane_coord(y) + sane_coord(int(info.bmHeight)));
    const int r = rect.Width() / 2;
    if (dc && r > 1) draw_bitmap(dc, bitmap, rect);
    return draw_dial(dc, value, CPoint(rect.CenterPoint().x, rect.bottom), r, false);
}

CSize CRoundGauge::Draw(CDC* dc, double value, int cx, int cy, int radius)
{
    return draw_dial(dc, value, CPoint(sane_coord(cx), sane_coord(cy)), sane_coord(radius), m_bBackground);
}
