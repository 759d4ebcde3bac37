#include "graph/g_Graph.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "g_engine_p.h"
#include "graph/g_Chart.h"
#include "graph/g_errors.h"
#include "platform/diag.h"

G_Graph::G_Graph(double ratio, bool keepX) : m_ratio(ratio), m_bKeepX(keepX)
{
    m_pAsseX = new (std::nothrow) G_AsseX();
    if (!m_pAsseX) criticalMemoryError("m_pAsseX", "g_Graph", __LINE__);
    m_pAsseY = new (std::nothrow) G_AsseY();
    if (!m_pAsseY) criticalMemoryError("m_pAsseY", "g_Graph", __LINE__);
}

G_Graph::G_Graph(const G_Graph& other)
{
    copy_from(other);
}

G_Graph& G_Graph::operator=(const G_Graph& other)
{
    if (this != &other) {
        // The axes stay the same objects with the other's settings: callers keep the pointers
        // AsseX() and AsseY() gave them.  Curves drawn here before still see this graph go.
        m_alive = std::make_shared<int>(0);
        if (m_pAsseX && other.m_pAsseX) *m_pAsseX = *other.m_pAsseX;
        if (m_pAsseY && other.m_pAsseY) *m_pAsseY = *other.m_pAsseY;
        // The other graph may refer to a curve this one owns: that curve stays, owned here still.
        std::vector<std::pair<G_Curve*, bool>> old;
        old.swap(m_curves);
        for (const auto& [curve, owned] : other.m_curves) Attach(curve, owned);
        keep_owned(m_curves, old);
        m_font = other.m_font;
        m_ratio = other.m_ratio;
        m_bKeepX = other.m_bKeepX;
    }
    return *this;
}

G_Graph::~G_Graph()
{
    free_all();
}

void G_Graph::free_all()
{
    // Curves drawn on these axes see them go; curves this graph does not own may be gone
    // already, so they are not touched.
    m_alive.reset();
    delete m_pAsseX;
    delete m_pAsseY;
    m_pAsseX = nullptr;
    m_pAsseY = nullptr;
    for (auto& [curve, owned] : m_curves)
        if (owned) delete curve;
    m_curves.clear();
}

// Expects an empty curve list, since Attach appends. Owned curves are duplicated, while borrowed
// ones end up shared by both graphs.
void G_Graph::copy_from(const G_Graph& other)
{
    m_font = other.m_font;
    for (const auto& [curve, owned] : other.m_curves) Attach(curve, owned);
    m_ratio = other.m_ratio;
    m_bKeepX = other.m_bKeepX;
    m_pAsseX = other.m_pAsseX ? new (std::nothrow) G_AsseX(*other.m_pAsseX) : new (std::nothrow) G_AsseX();
    if (!m_pAsseX) criticalMemoryError("m_pAsseX", "g_Graph", __LINE__);
    m_pAsseY = other.m_pAsseY ? new (std::nothrow) G_AsseY(*other.m_pAsseY) : new (std::nothrow) G_AsseY();
    if (!m_pAsseY) criticalMemoryError("m_pAsseY", "g_Graph", __LINE__);
}

// Returns the curve's index, or -1 for a null pointer or a failed allocation. With copy set the
// graph owns the duplicate; otherwise ownership stays with the caller.
int G_Graph::Attach(G_Curve* curve, bool copy)
{
    if (!curve) return -1;
    if (copy) {
        G_Curve* c = new (std::nothrow) G_Curve(*curve);
        if (!c) {
            criticalMemoryError("crv", "g_Graph", __LINE__);
            return -1;
        }
        m_curves.emplace_back(c, true);
    } else {
        m_curves.emplace_back(curve, false);
    }
    return int(m_curves.size()) - 1;
}

G_Curve* G_Graph::GetCurve(int i) const
{
    if (i < 0 || i >= int(m_curves.size())) throw CInvalidArgException("curve index");
    return m_curves[size_t(i)].first;
}

// Gives the largest bar width among curves whose style is exactly the asked bar direction, or 0 if
// there are none.
int G_Graph::MinimaLarghIstogramma(bool horizontal) const
{
    const DWORD style = horizontal ? CRV_HBARS : CRV_VBARS;
    int w = 0;
    for (const auto& [curve, owned] : m_curves)
        if (curve->GetStyle() == style) w = std::max(w, curve->GetLarghIstogr());
    return w;
}

void G_Graph::GetAxisValue(CString& label, double, bool, bool)
{
    label.Empty();
}

// Widens a range to round ends, except on date axes. On a logarithmic axis the lower end becomes 0
// and the upper a power of ten: if NiceCeil gives 300 and Decade gives 2, 100 is too small, so the
// result is 1000.
void G_Graph::arrotonda_estremi(double& min, double& max, const G_Asse* axis)
{
    if (axis->Formato() == G_Asse::FA_DATE) return;
    min = NiceFloor(min);
    max = NiceCeil(max);
    if (axis->IsLogar()) {
        min = 0;
        const double a = std::fabs(max);
        if (a == 0) {
            max = 1;
        } else {
            const int e = Decade(a);
            double p = std::pow(10.0, e);
            if (p < a) p = std::pow(10.0, e + 1);
            max = p;
        }
    }
}

// An automatic end takes the rounded extent of the curves, and a fixed end is put back after
// rounding: data from 3 to 97 with a fixed minimum of 10 keeps 10 below and the rounded 97 above.
void G_Graph::calcola_range(bool isY, double& min, double& max) const
{
    const G_Asse* axis = isY ? static_cast<const G_Asse*>(m_pAsseY) : m_pAsseX;
    bool rounded = false;
    min = axis->Min();
    max = axis->Max();
    if (axis->isAutoscale(false) || axis->isAutoscale(true)) {
        // Reversed start values: with no curves lo stays above hi, which marks the range as empty.
        double lo = 1e50, hi = -1e50;
        for (const auto& [curve, owned] : m_curves) {
            double a, b;
            if (isY) curve->rangeY(a, b);
            else curve->rangeX(a, b);
            // A NaN end is dropped here, because comparing it with the running first argument is
            // false.
            lo = std::min(lo, a);
            hi = std::max(hi, b);
        }
        // Without data the fixed ends stand in, so an empty graph still gets a sane scale.
        if (lo <= hi) {
            arrotonda_estremi(lo, hi, axis);
            rounded = true;
            min = lo;
            max = hi;
        }
    }
    if (!axis->isAutoscale(false)) min = axis->Min();
    if (!axis->isAutoscale(true)) max = axis->Max();
    if (axis->IsLogar() && !rounded) arrotonda_estremi(min, max, axis);
    // Equal ends would leave the axis no span: 5 and 5 become 5 and 6.
    if (min == max) max = max + 1;
}

// Multiplies in 64 bits and clamps before the cast, so large ticks cannot overflow int. A tick of
// 50 at 600 over 300 dpi with ratio 1.5 gives 100, then 150.
int G_Graph::ratio_tick_width(int tick, int dpiA, int dpiB, double ratio)
{
    if (dpiB == 0 || !std::isfinite(ratio)) return 0;
    const double t = double(static_cast<long long>(tick) * dpiA / dpiB) * ratio;
    return int(std::clamp(t, -double(kPixelLimit), double(kPixelLimit)));
}

// Counts the curves of the graphs before this one: after graphs with 2 and 3 curves, index 2
// starts at 5.
int G_Graph::get_real_curve_number(G_Chart* chart, int index) const
{
    int n = 0;
    if (!chart) return 0;
    for (int g = 0; g < index && g < chart->NumGraphs(); ++g) n += chart->GetGraph(g)->NumCurves();
    return n;
}

void G_Graph::riserva_spazio_assi(CDCMeta* dc, CRect* margins, int nLeft, int nRight)
{
    CFontEx font(dc, m_font);
    FontSelection selected(dc, font);
    m_pAsseX->riserva_spazio_assi(dc, font, margins, this, false);
    m_pAsseY->riserva_spazio_assi(dc, font, margins, this, (m_pAsseY->IsUpRight() ? nRight : nLeft) != 0);
}

// Reads tick widths and counts, so both axes need their step and limits first. One axis keeps its
// tick width, the other gets a derived one, and the plot's top or right edge moves to fit.
void G_Graph::adjust_ratio(CDCMeta* dc, CRect* plot)
{
    if (m_ratio <= 0) {
        m_pAsseX->Len(plot);
        m_pAsseY->Len(plot);
        return;
    }
    const int lx = dc->GetDeviceCaps(LOGPIXELSX), ly = dc->GetDeviceCaps(LOGPIXELSY);
    if (m_bKeepX) {
        const int t = ratio_tick_width(m_pAsseX->LarghTacca(), lx, ly, m_ratio);
        m_pAsseY->LarghTacca(t);
        // With the bottom at 400, ticks of 40 and 8 of them, the top lands at 80.
        plot->top = int(std::clamp<long long>(plot->bottom - static_cast<long long>(t) * m_pAsseY->NumTacche(), -kPixelLimit, kPixelLimit));
        m_pAsseY->Len(plot);
    } else {
        const int t = ratio_tick_width(m_pAsseY->LarghTacca(), ly, lx, m_ratio);
        m_pAsseX->LarghTacca(t);
        plot->right = int(std::clamp<long long>(plot->left + static_cast<long long>(t) * m_pAsseX->NumTacche(), -kPixelLimit, kPixelLimit));
        m_pAsseX->Len(plot);
    }
}

bool G_Graph::traccia_assi(CDCMeta* dc, DWORD colour, CRect* plot, CRect* outer, bool sideHasGraphs)
{
    CFontEx font(dc, m_font);
    FontSelection selected(dc, font);
    bool result = false;
    double min, max;
    const int nX = m_pAsseX->calcola_max_tacche(dc, font, plot, this);
    calcola_range(false, min, max);
    if (m_pAsseX->aggiusta_passo_e_limiti(min, max, nX)) {
        const int nY = m_pAsseY->calcola_max_tacche(dc, font, plot, this);
        calcola_range(true, min, max);
        if (m_pAsseY->aggiusta_passo_e_limiti(min, max, nY)) {
            adjust_ratio(dc, plot);
            if (m_pAsseX->Draw(dc, m_font, colour, plot, outer, this, false))
                result = m_pAsseY->Draw(dc, m_font, colour, plot, outer, this, sideHasGraphs);
        }
    }
    return result;
}

void G_Graph::draw(G_Chart* chart, int index, CDCMeta* dc, DWORD colour, CRect* plot, CRect* outer, bool sideHasGraphs)
{
    if (!traccia_assi(dc, colour, plot, outer, sideHasGraphs)) return;
    const int first = get_real_curve_number(chart, index);
    const DWORD background = chart ? chart->GetBgColor(dc->IsPrinting()) : ResolveBackColor(dc, GCOLOR_AUTO);
    for (size_t i = 0; i < m_curves.size(); ++i)
        m_curves[i].first->draw(first + int(i), dc, outer, plot, this, background);
}

// Stacks the entries downwards by their returned heights and gives back the total.
int G_Graph::drawLegenda(G_Chart* chart, int index, CDCMeta* dc, int x, int y, CFontEx& font, CRect* outer, CRect* plot)
{
    const int first = get_real_curve_number(chart, index);
    int h = 0;
    for (size_t i = 0; i < m_curves.size(); ++i)
        h += m_curves[i].first->drawLegenda(first + int(i), dc, x, y + h, font, outer, plot, this, chart);
    return h;
}

int G_Graph::lenLegenda(CDCMeta* dc, int* maxWidth)
{
    int n = 0, w = 0;
    for (auto& [curve, owned] : m_curves) {
        const int len = curve->lenLegenda(dc);
        if (len > 0) {
            ++n;
            w = std::max(w, len);
        }
    }
    if (maxWidth) *maxWidth = w;
    return n;
}
