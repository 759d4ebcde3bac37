#include "graph/g_curve.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "column_runs.h"
#include "g_engine_p.h"
#include "graph/g_Chart.h"
#include "graph/g_Graph.h"
#include "graph/g_errors.h"
#include "platform/diag.h"

namespace {

// The automatic colours, in curve order, as indexes into the system's default palette.
constexpr int kAutoPaletteIndex[16] = {16, 13, 14, 0, 5, 17, 1, 2, 3, 4, 6, 12, 7, 15, 18, 19};

struct AutoColours
{
    COLORREF c[16];
    AutoColours()
    {
        PALETTEENTRY pal[20] = {};
        const UINT n = GetPaletteEntries(static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), 0, 20, pal);
        for (int i = 0; i < 16; ++i) {
            const PALETTEENTRY& e = pal[kAutoPaletteIndex[i]];
            c[i] = UINT(kAutoPaletteIndex[i]) < n ? RGB(e.peRed, e.peGreen, e.peBlue) : 0;
        }
    }
};
constexpr G_Obj::ObjType kAutoMarkers[4] = {G_Obj::GO_SQUARE, G_Obj::GO_CIRCLE, G_Obj::GO_DIAMOND, G_Obj::GO_STAR};

// Shared by all curves of the process and read by can_reduce at each drawing. There is no lock
// around it.
bool g_reduce = true;

// A count of zero or less still gets one element, so null tells the callers that the allocation
// failed, which has been reported by then. The elements are not initialised.
double* allocArray(long n, const char* name)
{
    double* p = new (std::nothrow) double[size_t(std::max(n, 1L))];
    if (!p) criticalMemoryError(name, "g_curve", __LINE__);
    return p;
}

} // namespace

COLORREF CurveAutoColor(int c)
{
    static const AutoColours table;
    return table.c[((c % 16) + 16) % 16];
}

// Folds like CurveAutoColor but with a period of 4, so 5 gives the circle and -1 the star. As 4
// divides 16, curves with the same automatic colour also get the same marker.
G_Obj::ObjType CurveAutoMarker(int c)
{
    return kAutoMarkers[((c % 4) + 4) % 4];
}

// Returns the former state so that a caller can put it back afterwards.
bool graphColumnReduction(bool on)
{
    const bool old = g_reduce;
    g_reduce = on;
    return old;
}

// The bar width is read from the settings here, so a later change of the setting does not reach an
// existing curve by itself.
G_Curve::G_Curve(const wchar_t* title, DWORD style, DWORD colour, int width)
    : m_marker(G_Obj::GO_CIRCLE), m_valueLabel(G_Obj::GO_TEXT)
{
    m_larghIstogr = gset::istogramBarWidth();
    m_valueLabel.TextAttr(GTXT_CENTER);
    Title(title);
    Style(style, colour, width);
}

// The assignment first releases what this object holds, so the data pointers and the ownership
// flag must already be in their empty state when the body runs.
G_Curve::G_Curve(const G_Curve& other) : m_marker(G_Obj::GO_CIRCLE), m_valueLabel(G_Obj::GO_TEXT)
{
    *this = other;
}

G_Curve& G_Curve::operator=(const G_Curve& other)
{
    if (this == &other) return *this;
    free_data();
    m_colour = other.m_colour;
    m_title = other.m_title;
    m_style = other.m_style;
    m_penWidth = other.m_penWidth;
    m_larghIstogr = other.m_larghIstogr;
    m_bOwnsData = other.m_bOwnsData;
    m_marker = other.m_marker;
    m_valueLabel = other.m_valueLabel;
    if (other.m_stride != 0)
        SetDataFromStruct(other.m_nPoints, other.m_stride, other.m_pX, other.m_pY, other.m_pYR, other.m_pYR1,
                          other.m_pYR2, false);
    else
        SetData(other.m_nPoints, other.m_pX, other.m_pY, other.m_pYR, other.m_pYR1, other.m_pYR2, other.m_bOwnsData);
    // The other curve may refer to an object this one owns: that object stays, owned here still.
    std::vector<std::pair<G_Obj*, bool>> old;
    old.swap(m_objects);
    for (const auto& [obj, owned] : other.m_objects) Attach(obj, owned);
    keep_owned(m_objects, old);
    return *this;
}

G_Curve::~G_Curve()
{
    free_objects();
    free_data();
}

// Borrowed arrays are merely forgotten. The state left behind, with null pointers, stride 0 and no
// ownership, is the one from which AddPoints can start arrays of its own.
void G_Curve::free_data()
{
    if (m_bOwnsData) {
        delete[] m_pX;
        delete[] m_pY;
        delete[] m_pYR;
        delete[] m_pYR1;
        delete[] m_pYR2;
    }
    m_pX = m_pY = m_pYR = m_pYR1 = m_pYR2 = nullptr;
    m_nPoints = m_capacity = 0;
    m_stride = 0;
    m_bOwnsData = false;
}

// Deletes the clones made by Attach; objects attached without copying still belong to the caller.
void G_Curve::free_objects()
{
    for (auto& [obj, owned] : m_objects)
        if (owned) delete obj;
    m_objects.clear();
}

// A width below 1 selects the one from the settings, and 100000 is cut to 65536.
void G_Curve::SetLarghIstogr(int w)
{
    // Widths feed pixel sums: keep them far from int's limits.
    m_larghIstogr = w < 1 ? gset::istogramBarWidth() : std::min(w, 1 << 16);
}

// The array is tested as well as the index, because borrowed data can have a point count and still
// lack an array. getPt applies the stride.
double G_Curve::GetX(long i) const
{
    if (i < 0 || i >= m_nPoints || !m_pX) throw CInvalidArgException("point index");
    return getPt(m_pX, i);
}

double G_Curve::GetY(long i) const
{
    if (i < 0 || i >= m_nPoints || !m_pY) throw CInvalidArgException("point index");
    return getPt(m_pY, i);
}

// The pointer stays under the curve's control: for a clone it ends with the next free_objects, so
// the caller must not delete it.
G_Obj* G_Curve::GetObject(int i) const
{
    if (i < 0 || i >= int(m_objects.size())) throw CInvalidArgException("object index");
    return m_objects[size_t(i)].first;
}

// Stride 0 stands for plain arrays of doubles, which is also the layout of the curve's own copies.
void G_Curve::SetData(long n, const double* x, const double* y, const double* e1, const double* e2, const double* e3,
                      bool copy)
{
    SetDataFromStruct(n, 0, x, y, e1, e2, e3, copy);
}

// Replaces the data. The old arrays are released before the new values are read, so the pointers
// passed in must not lead into arrays this curve owns. A negative count is taken as 0.
void G_Curve::SetDataFromStruct(long n, int stride, const double* x, const double* y, const double* e1,
                                const double* e2, const double* e3, bool copy)
{
    free_data();
    n = std::max(n, 0L);
    if (!copy) {
        // The const is dropped to fit the members; borrowed values are not written, since
        // AddPoints refuses data the curve does not own.
        m_pX = const_cast<double*>(x);
        m_pY = const_cast<double*>(y);
        m_pYR = const_cast<double*>(e1);
        m_pYR1 = const_cast<double*>(e2);
        m_pYR2 = const_cast<double*>(e3);
        m_stride = stride;
        m_nPoints = m_capacity = n;
        return;
    }
    // Set before the allocations, so that free_data in the failure branch deletes those arrays
    // that were obtained.
    m_bOwnsData = true;
    m_pX = allocArray(n, "m_pX");
    m_pY = allocArray(n, "m_pY");
    // The style at this moment decides. Without CRV_BOX the extra arrays stay null, so a box curve
    // needs its style before its data is copied.
    const bool box = m_style & CRV_BOX;
    if (box) {
        m_pYR = allocArray(n, "m_pYR");
        m_pYR1 = allocArray(n, "m_pYR1");
        m_pYR2 = allocArray(n, "m_pYR2");
    }
    if (!m_pX || !m_pY || (box && (!m_pYR || !m_pYR1 || !m_pYR2))) {
        free_data();
        return;
    }
    // Read the caller's values with their stride; the copies are plain arrays.
    auto read = [stride](const double* a, long i) {
        if (stride == 0) return a[i];
        double v;
        // The stride counts bytes, so with a stride of 24 element 2 is read at byte 48. Copying
        // the bytes avoids any demand on the alignment of the caller's structure.
        std::memcpy(&v, reinterpret_cast<const char*>(a) + long(stride) * i, sizeof v);
        return v;
    };
    for (long i = 0; i < n; ++i) {
        // An input array that is not given yields zeros.
        m_pX[i] = x ? read(x, i) : 0;
        m_pY[i] = y ? read(y, i) : 0;
        if (box) {
            m_pYR[i] = e1 ? read(e1, i) : 0;
            m_pYR1[i] = e2 ? read(e2, i) : 0;
            m_pYR2[i] = e3 ? read(e3, i) : 0;
        }
    }
    m_nPoints = m_capacity = n;
}

// Makes room for n more points and keeps at least one element spare. With 10 points and capacity
// 10, adding one gives 10 + 1 + 1000 = 1011 elements, enough for the next 999 single points
// without a new allocation.
bool G_Curve::grow(long n)
{
    if (m_nPoints + n < m_capacity) return true;
    const long cap = m_nPoints + n + 1000;
    const bool box = m_style & CRV_BOX;
    // The new arrays are all obtained before an old one is touched, so a failure leaves the curve
    // as it was.
    double* a[5] = {allocArray(cap, "m_pX"), allocArray(cap, "m_pY"), nullptr, nullptr, nullptr};
    bool ok = a[0] && a[1];
    const char* names[3] = {"m_pYR", "m_pYR1", "m_pYR2"};
    double** old[5] = {&m_pX, &m_pY, &m_pYR, &m_pYR1, &m_pYR2};
    for (int k = 2; k < 5 && ok; ++k) {
        // An extra array is also carried over when the box style has since been removed, so its
        // values are not lost.
        if (box || *old[k]) {
            a[k] = allocArray(cap, names[k - 2]);
            ok = a[k] != nullptr;
        }
    }
    if (!ok) {
        for (double* p : a) delete[] p;
        return false;
    }
    for (int k = 0; k < 5; ++k) {
        if (!a[k]) continue;
        // An extra array can be new here when the box style was set after the first points; those
        // earlier points then get zeros.
        if (*old[k]) std::copy(*old[k], *old[k] + m_nPoints, a[k]);
        else std::fill(a[k], a[k] + m_nPoints, 0.0);
        delete[] *old[k];
        *old[k] = a[k];
    }
    m_capacity = cap;
    return true;
}

// Passes the addresses of the arguments as arrays of length one.
void G_Curve::AddPoint(double x, double y, double e1, double e2, double e3)
{
    AddPoints(1, &x, &y, &e1, &e2, &e3);
}

// Appends to owned data and leaves a curve with borrowed data unchanged. x and y are required,
// while missing extra values become 0. The inputs must not point into the curve's own arrays,
// because grow may delete those before they are read.
void G_Curve::AddPoints(long n, const double* x, const double* y, const double* e1, const double* e2, const double* e3)
{
    if (n <= 0 || !x || !y) return;
    // A curve without arrays starts owning its data here. The count is reset because borrowed null
    // pointers may have been set together with a nonzero count.
    if (!m_bOwnsData && m_stride == 0 && !m_pX && !m_pY && !m_pYR && !m_pYR1 && !m_pYR2) {
        m_bOwnsData = true;
        m_nPoints = m_capacity = 0;
    }
    if (!m_bOwnsData || m_stride != 0) return;
    if (!grow(n)) return;
    for (long i = 0; i < n; ++i) {
        const long k = m_nPoints + i;
        m_pX[k] = x[i];
        m_pY[k] = y[i];
        if (m_pYR) m_pYR[k] = e1 ? e1[i] : 0;
        if (m_pYR1) m_pYR1[k] = e2 ? e2[i] : 0;
        if (m_pYR2) m_pYR2[k] = e3 ? e3[i] : 0;
    }
    // Raised last, after grow has used the old count for copying and the loop for its offsets.
    m_nPoints += n;
}

// With copy the curve keeps and later deletes a clone. Without it the caller must keep the object
// alive for as long as the curve may draw it.
void G_Curve::Attach(G_Obj* obj, bool copy)
{
    if (!obj) return;
    if (copy) {
        G_Obj* c = new (std::nothrow) G_Obj(*obj);
        if (!c) {
            criticalMemoryError("pObj", "g_curve", __LINE__);
            return;
        }
        m_objects.emplace_back(c, true);
    } else {
        m_objects.emplace_back(obj, false);
    }
}

// The order settles combined flags: solid beats the patterns, and dash beats dot. Bar curves get a
// solid outline whatever pattern is set.
int G_Curve::get_pen_style() const
{
    if (m_style & CRV_SOLID) return 0;
    if (is_istogr()) return 0;
    if (m_style & CRV_DASH) return 1;
    if (m_style & CRV_DOT) return 2;
    if (m_style & CRV_DASHDOT) return 3;
    return 0;
}

// Without a finite value the result stays inverted, minimum 1e50 above maximum -1e50, by which a
// caller can recognise an empty range.
void G_Curve::rangeX(double& min, double& max) const
{
    min = 1e50;
    max = -1e50;
    if (!m_pX) return;
    for (long i = 0; i < m_nPoints; ++i) {
        const double v = getPt(m_pX, i);
        if (!std::isfinite(v)) continue;
        min = std::min(min, v);
        max = std::max(max, v);
    }
}

// The extra arrays count too, so that an axis fitted to the result has room for the boxes: y = 5
// with extras 2, 3 and 9 gives 2 to 9.
void G_Curve::rangeY(double& min, double& max) const
{
    min = 1e50;
    max = -1e50;
    for (const double* a : {m_pY, m_pYR, m_pYR1, m_pYR2}) {
        if (!a) continue;
        for (long i = 0; i < m_nPoints; ++i) {
            const double v = getPt(a, i);
            if (!std::isfinite(v)) continue;
            min = std::min(min, v);
            max = std::max(max, v);
        }
    }
}

bool G_Curve::getCurvePoint(double x, double y, G_AsseX* X, G_AsseY* Y, CPoint* pt, bool* visible) const
{
    // A NaN is a gap, like a zero on a zero-gap curve; an infinity is clamped like any value
    // beyond the axis (a bar to +inf is cut at the top, a line breaks at the edge).
    const bool valid = !std::isnan(x) && !std::isnan(y) && !(y == 0 && (m_style & CRV_ZERO_GAP));
    bool vis = valid;
    if (std::isnan(x)) x = X->Min();
    if (std::isnan(y)) y = Y->Min();
    if (y > Y->Max()) {
        y = Y->Max();
        vis = valid && (m_style & CRV_VBARS);
    } else if (y < Y->Min()) {
        y = Y->Min();
        vis = false;
    }
    if (x > X->Max()) {
        x = X->Max();
        vis = false;
    } else if (x < X->Min()) {
        x = X->Min();
        vis = false;
    }
    // Below the lowest decade of a logarithmic axis is outside the plot, as below a minimum.
    if (Y->sotto_scala(y)) {
        y = Y->valore_iniziale();
        vis = false;
    }
    if (X->sotto_scala(x)) {
        x = X->valore_iniziale();
        vis = false;
    }
    pt->x = X->scalePoint(x);
    pt->y = Y->scalePoint(y);
    if (visible) *visible = vis;
    return valid;
}

// An index past the end, or missing data, returns false and leaves pt and visible untouched.
bool G_Curve::getCurvePoint(long i, G_AsseX* X, G_AsseY* Y, CPoint* pt, bool* visible) const
{
    if (i < 0) {
        criticalAssert("n>=0", "g_curve", __LINE__);
        return false;
    }
    if (i >= m_nPoints || !m_pX || !m_pY) return false;
    return getCurvePoint(getPt(m_pX, i), getPt(m_pY, i), X, Y, pt, visible);
}

// A fixed colour loses bits 25 and 26, so 0x060000FF becomes 0x000000FF.
COLORREF G_Curve::curve_colour(int c) const
{
    return (m_colour & GCOLOR_AUTO) ? CurveAutoColor(c) : (m_colour & 0xF9FFFFFF);
}

// Must run before segnaCurva, which draws with these two objects. The marker's shape follows the
// curve index even when the colour is fixed.
void G_Curve::setta_stile_curva(int c, COLORREF colour)
{
    m_valueLabel.Style(colour, GCOLOR_NONE, 0);
    m_marker.ObjectType(CurveAutoMarker(c));
    m_marker.Style(colour, colour, 0);
}

void G_Curve::plot_point(CDCMeta* dc, CPoint pt, COLORREF colour, COLORREF background, G_AsseX* X, G_AsseY* Y,
                         double e1, double e2, double e3)
{
    if (m_style & (CRV_VBARS | CRV_HBARS)) {
        const int half = ScaleX(dc, m_larghIstogr) / 2;
        CBrush brush;
        brush.CreateSolidBrush(colour);
        ScopedSelect selected(dc, &brush);
        CRect r = (m_style & CRV_VBARS) ? CRect(pt.x - half, pt.y, pt.x + half, Y->Origin())
                                        : CRect(X->Origin(), pt.y - half, pt.x, pt.y + half);
        r.NormalizeRect();
        dc->Rectangle(r.left, r.top, r.right, r.bottom);
        return;
    }
    if (m_style & CRV_BOX) {
        int rows[4] = {pt.y, 0, 0, 0};
        const double e[3] = {e1, e2, e3};
        for (int k = 0; k < 3; ++k) {
            CPoint p;
            getCurvePoint(X->Min(), std::isnan(e[k]) ? Y->Min() : e[k], X, Y, &p, nullptr);
            rows[k + 1] = p.y;
        }
        const int top = int(std::min_element(rows, rows + 4) - rows);
        const int bottom = int(std::max_element(rows, rows + 4) - rows);
        int rest[2], n = 0;
        for (int k = 0; k < 4 && n < 2; ++k)
            if (k != top && k != bottom) rest[n++] = rows[k];
        if (top == bottom) rest[0] = rest[1] = rows[top];
        const int half = ScaleX(dc, m_larghIstogr) / 2;
        dc->MoveTo(pt.x, rows[top]);
        dc->LineTo(pt.x, rows[bottom]);
        ScopedSelect hollow(dc, HOLLOW_BRUSH);
        dc->Rectangle(pt.x - half, std::min(rest[0], rest[1]), pt.x + half, std::max(rest[0], rest[1]));
        return;
    }
    if (m_style & CRV_NO_LINE) return;
    if (gset::antiAliasing()) dc->AALineTo(pt.x, pt.y, colour, background);
    else dc->LineTo(pt.x, pt.y);
}

// A negative index means the legend: the marker is drawn there, but no value label, since no point
// stands behind it.
void G_Curve::segnaCurva(CDCMeta* dc, CRect* outer, CRect* plot, CPoint pt, long i, G_Graph* graph)
{
    if (!is_istogr())
        m_marker.draw(dc, pt, graph->AsseX(), graph->AsseY(), outer, plot, GCOLOR_AUTO, GCOLOR_AUTO, G_Obj::GP_FIXED);
    if (i >= 0 && (m_style & CRV_VALUES)) {
        CString label;
        if (graph->AsseY()->dtoa(label, getPt(m_pY, i), graph)) {
            m_valueLabel.SetText(label.c_str());
            m_valueLabel.draw(dc, pt, graph->AsseX(), graph->AsseY(), outer, plot, GCOLOR_AUTO, GCOLOR_AUTO,
                              G_Obj::GP_AUTO);
        }
    }
}

void G_Curve::draw_objects(CDCMeta* dc, CRect* outer, CRect* plot, G_AsseX* X, G_AsseY* Y, COLORREF colour,
                           DWORD background)
{
    const auto pos = is_istogr() ? G_Obj::GP_ABOVE : G_Obj::GP_AUTO;
    for (auto& [obj, owned] : m_objects)
        if (obj->prepare_plot(this, X, Y)) obj->draw(dc, X, Y, outer, plot, colour, background, pos);
}

bool G_Curve::can_reduce(CDCMeta* dc) const
{
    constexpr DWORD everyPoint = CRV_ZERO_GAP | CRV_MARKERS | CRV_NO_LINE | CRV_VALUES | CRV_VBARS | CRV_HBARS | CRV_BOX;
    // Anti-aliased lines are one pixel whatever the pen; a wide pen on a raster device paints
    // the union of its round-ended segments, which a run's short form covers exactly too.
    const bool thin = gset::antiAliasing() || ScaleXY(dc, m_penWidth) <= 1;
    return g_reduce && !(m_style & everyPoint) && get_pen_style() == 0 && (thin || dc->CanReadPixels());
}

namespace {

// Draws the reduced path on the device, aliased or anti-aliased as a full drawing would.
// Aliased one-pixel lines on a raster device go out a batch at a time: a polyline draws the
// pixels of the same chain of LineTo there.
struct DeviceLine
{
    CDCMeta* dc;
    COLORREF colour, background;
    bool aa, batch;
    std::vector<POINT> pending;

    DeviceLine(CDCMeta* d, COLORREF c, COLORREF back, bool antiAliased, bool thin)
        : dc(d), colour(c), background(back), aa(antiAliased),
          batch(!antiAliased && thin && d->CanReadPixels())
    {
        if (batch) pending.reserve(kBatch);
    }
    void move(int x, int y)
    {
        flush();
        dc->MoveTo(x, y);
    }
    void line(int x, int y)
    {
        if (batch) {
            pending.push_back(POINT{x, y});
            if (pending.size() == kBatch) flush();
        } else if (aa) {
            dc->AALineTo(x, y, colour, background);
        } else {
            dc->LineTo(x, y);
        }
    }
    void flush()
    {
        if (pending.empty()) return;
        dc->PolylineTo(pending.data(), int(pending.size()));
        pending.clear();
    }

    static constexpr size_t kBatch = 4096;
};

// The projection of points inside both linear ranges.
struct Projection
{
    double xmin, xmax, ymin, ymax, xppu, yppu;
    int xo, yo;

    // Projects n points; returns whether all of them lie inside both ranges (a NaN does not),
    // else xs and ys are not to be used.  A point outside is projected at the minimum only to
    // keep the conversion defined.
    bool block(const double* x, const double* y, long n, int* xs, int* ys) const
    {
        long k = 0;
        bool inside = true;
#ifdef __SSE2__
        // Two points a step: the same subtraction, product and truncation as one by one.
        const __m128d x0 = _mm_set1_pd(xmin), x1 = _mm_set1_pd(xmax), y0 = _mm_set1_pd(ymin),
                      y1 = _mm_set1_pd(ymax), xs1 = _mm_set1_pd(xppu), ys1 = _mm_set1_pd(yppu);
        const __m128i xo2 = _mm_set1_epi32(xo), yo2 = _mm_set1_epi32(yo);
        __m128d in = _mm_castsi128_pd(_mm_set1_epi32(-1));
        for (; k + 2 <= n; k += 2) {
            const __m128d xv = _mm_loadu_pd(x + k), yv = _mm_loadu_pd(y + k);
            const __m128d xIn = _mm_and_pd(_mm_cmpge_pd(xv, x0), _mm_cmple_pd(xv, x1));
            const __m128d yIn = _mm_and_pd(_mm_cmpge_pd(yv, y0), _mm_cmple_pd(yv, y1));
            in = _mm_and_pd(in, _mm_and_pd(xIn, yIn));
            const __m128d xc = _mm_or_pd(_mm_and_pd(xIn, xv), _mm_andnot_pd(xIn, x0));
            const __m128d yc = _mm_or_pd(_mm_and_pd(yIn, yv), _mm_andnot_pd(yIn, y0));
            const __m128i px = _mm_add_epi32(xo2, _mm_cvttpd_epi32(_mm_mul_pd(_mm_sub_pd(xc, x0), xs1)));
            const __m128i py = _mm_sub_epi32(yo2, _mm_cvttpd_epi32(_mm_mul_pd(_mm_sub_pd(yc, y0), ys1)));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(xs + k), px);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(ys + k), py);
        }
        inside = _mm_movemask_pd(in) == 3;
#endif
        for (; k < n; ++k) {
            const double xv = x[k], yv = y[k];
            const bool xIn = xv >= xmin && xv <= xmax, yIn = yv >= ymin && yv <= ymax;
            inside = inside && xIn && yIn;
            xs[k] = xo + int(((xIn ? xv : xmin) - xmin) * xppu);
            ys[k] = yo - int(((yIn ? yv : ymin) - ymin) * yppu);
        }
        return inside;
    }
};

} // namespace

void G_Curve::draw_reduced(CDCMeta* dc, G_AsseX* X, G_AsseY* Y, COLORREF colour, COLORREF background)
{
    const bool aa = gset::antiAliasing(), thin = aa || ScaleXY(dc, m_penWidth) <= 1;
    DeviceLine out{dc, colour, background, aa, thin};
    tellan::graph::ColumnRuns<DeviceLine> runs(out, !thin);
    const double xSpan = (X->Max() - X->Min()) * X->m_pixPerUnit, ySpan = (Y->Max() - Y->Min()) * Y->m_pixPerUnit;
    const bool inlined = !X->IsLogar() && !Y->IsLogar() && std::fabs(xSpan) < G_Asse::kPixelLimit &&
                         std::fabs(ySpan) < G_Asse::kPixelLimit;
    if (!inlined) {
        CPoint pt;
        bool vis;
        for (long i = 0; i < m_nPoints; ++i) {
            if (!getCurvePoint(getPt(m_pX, i), getPt(m_pY, i), X, Y, &pt, &vis)) continue;
            if (vis) runs.line(pt.x, pt.y);
            else runs.move(pt.x, pt.y);
        }
    } else {
        // The projection of getCurvePoint on two linear axes, inlined: the same arithmetic,
        // so the same pixels, at a fraction of the cost for a million points.
        const double xmin = X->Min(), xmax = X->Max(), ymin = Y->Min(), ymax = Y->Max();
        const int xo = X->Origin(), yo = Y->Origin();
        const double xppu = X->m_pixPerUnit, yppu = Y->m_pixPerUnit;
        using Runs = tellan::graph::ColumnRuns<DeviceLine>;
        auto point = [&](double x, double y, int& px, int& py) {
            if (x >= xmin && x <= xmax && y >= ymin && y <= ymax) {
                // Inside both ranges the offsets need no clamping.
                px = xo + int((x - xmin) * xppu);
                py = yo - int((y - ymin) * yppu);
                return Runs::kLine;
            }
            if (std::isnan(x) || std::isnan(y)) return Runs::kSkip;
            y = y > ymax ? ymax : (y < ymin ? ymin : y);
            x = x > xmax ? xmax : (x < xmin ? xmin : x);
            px = xo + X->offset_lineare(x);
            py = yo - Y->offset_lineare(y);
            return Runs::kMove;
        };
        // A block of points at a time is projected without branches; a block with a point
        // outside the ranges (or a gap) goes point by point.
        constexpr long kBlock = 256;
        int xs[kBlock], ys[kBlock];
        double bx[kBlock], by[kBlock];
        const Projection proj{xmin, xmax, ymin, ymax, xppu, yppu, xo, yo};
        for (long begin = 0; begin < m_nPoints; begin += kBlock) {
            const long n = std::min(kBlock, m_nPoints - begin);
            const double* x = bx;
            const double* y = by;
            if (m_stride == 0) {
                x = m_pX + begin;
                y = m_pY + begin;
            } else {
                for (long k = 0; k < n; ++k) {
                    bx[k] = getPt(m_pX, begin + k);
                    by[k] = getPt(m_pY, begin + k);
                }
            }
            if (proj.block(x, y, n, xs, ys)) {
                runs.lines(xs, ys, n);
                continue;
            }
            runs.feed(0, n, [&](long k, int& px, int& py) { return point(x[k], y[k], px, py); });
        }
    }
    runs.flush();
    out.flush();
}

void G_Curve::draw(int c, CDCMeta* dc, CRect* outer, CRect* plot, G_Graph* graph, DWORD background)
{
    G_AsseX* X = graph->AsseX();
    G_AsseY* Y = graph->AsseY();
    if (!m_pX || !m_pY || m_nPoints <= 0 || X->Range() == 0 || Y->Range() == 0) return;
    const COLORREF colour = curve_colour(c);
    setta_stile_curva(c, colour);
    m_asseX = *X;
    m_asseY = *Y;
    m_bDrawn = true;
    m_drawnIn = graph->m_alive;
    CPen pen;
    CreateStylePen(pen, dc, get_pen_style(), m_penWidth, colour);
    {
        ScopedSelect selected(dc, &pen);
        CPoint pt;
        bool vis;
        // The line starts at point 0; a leading gap is not a start at the axis corner it would
        // be clamped to, so the line starts at the first point that is not a gap.
        auto gap = [this](long i) { return std::isnan(getPt(m_pX, i)) || std::isnan(getPt(m_pY, i)); };
        long first = 0;
        while (first < m_nPoints - 1 && gap(first)) ++first;
        m_bStarted = !gap(first);
        getCurvePoint(getPt(m_pX, first), getPt(m_pY, first), X, Y, &pt, &vis);
        dc->MoveTo(pt.x, pt.y);
        if (can_reduce(dc)) {
            draw_reduced(dc, X, Y, colour, background);
        } else {
            for (long i = 0; i < m_nPoints; ++i) {
                if (!getCurvePoint(getPt(m_pX, i), getPt(m_pY, i), X, Y, &pt, &vis)) continue;
                if (!vis) {
                    dc->MoveTo(pt.x, pt.y);
                    continue;
                }
                plot_point(dc, pt, colour, background, X, Y, m_pYR ? getPt(m_pYR, i) : 0,
                           m_pYR1 ? getPt(m_pYR1, i) : 0, m_pYR2 ? getPt(m_pYR2, i) : 0);
                if (daSegnare()) {
                    segnaCurva(dc, outer, plot, pt, i, graph);
                    dc->MoveTo(pt.x, pt.y);
                }
            }
        }
        // The line goes on from here at the next incremental drawing, as it would in a full one.
        m_lastPt = dc->GetCurrentPosition();
        m_drawColour = colour;
        m_drawBack = background;
    }
    draw_objects(dc, outer, plot, X, Y, colour, background);
}

bool G_Curve::addPoints(CDCMeta* dc, long n, const double* x, const double* y, const double* e1, const double* e2,
                        const double* e3)
{
    const long before = m_nPoints;
    AddPoints(n, x, y, e1, e2, e3);
    if (!drawn_in_live_graph()) return true;
    G_AsseX* X = &m_asseX;
    G_AsseY* Y = &m_asseY;
    CPen pen;
    CreateStylePen(pen, dc, get_pen_style(), m_penWidth, m_drawColour);
    ScopedSelect selected(dc, &pen);
    dc->MoveTo(m_lastPt.x, m_lastPt.y);
    bool redraw = false;
    CPoint pt;
    bool vis;
    for (long k = before; k < m_nPoints && !redraw; ++k) {
        const double xv = getPt(m_pX, k), yv = getPt(m_pY, k);
        // Only a number can widen an autoscaled range: an infinity stays clamped at its end
        // (a redraw would give the same range), a NaN is a gap.
        auto beyond = [](const G_Asse* a, double v) {
            return std::isfinite(v) && ((a->isAutoscale(false) && a->Min() > v) || (a->isAutoscale(true) && a->Max() < v));
        };
        if (beyond(X, xv) || beyond(Y, yv)) redraw = true;
        if (!m_bStarted && !std::isnan(xv) && !std::isnan(yv)) {
            // The first point that is not a gap starts the line, as in a full drawing.
            getCurvePoint(xv, yv, X, Y, &pt, &vis);
            dc->MoveTo(pt.x, pt.y);
            m_bStarted = true;
        }
        if (!getCurvePoint(xv, yv, X, Y, &pt, &vis)) continue;
        if (!vis) dc->MoveTo(pt.x, pt.y);
        else
            plot_point(dc, pt, m_drawColour, m_drawBack, X, Y, m_pYR ? getPt(m_pYR, k) : 0,
                       m_pYR1 ? getPt(m_pYR1, k) : 0, m_pYR2 ? getPt(m_pYR2, k) : 0);
    }
    m_lastPt = dc->GetCurrentPosition();
    return redraw;
}

// Measures the title in the font currently selected; the symbol and the gap are not included.
int G_Curve::lenLegenda(CDCMeta* dc)
{
    return m_title.IsEmpty() ? 0 : dc->GetTextExtent(m_title).cx;
}

int G_Curve::lun_simbolo_legenda(CDCMeta* dc)
{
    return ScaleX(dc, 3 * gset::dimensionePunti());
}

int G_Curve::drawLegenda(int c, CDCMeta* dc, int x, int y, CFontEx& font, CRect* outer, CRect* plot, G_Graph* graph,
                         G_Chart* chart)
{
    const COLORREF colour = curve_colour(c);
    CPen pen;
    CreateStylePen(pen, dc, get_pen_style(), m_penWidth, colour);
    ScopedSelect selectedPen(dc, &pen);
    const int th = font.Metrics().tmHeight;
    const int mid = y + th / 2;
    const int sym = lun_simbolo_legenda(dc);
    if (!(m_style & CRV_NO_LINE)) {
        DWORD dashes[4];
        if (StylePenDashes(dc, get_pen_style(), dashes) == 0) {
            dc->MoveTo(x, mid);
            dc->LineTo(x + sym, mid);
        } else {
            // A sample shorter than one dash would look solid: it shows the middle of a dashed
            // line, its first gap centred, cut to the sample's length.
            ScopedSaveDC saved(dc);
            const int reach = ScaleXY(dc, m_penWidth) + 1;
            dc->IntersectClipRect(x, mid - reach, x + sym, mid + reach + 1);
            dc->MoveTo(x + sym / 2 - int(dashes[0]) - int(dashes[1]) / 2, mid);
            dc->LineTo(x + sym, mid);
        }
    }
    if (daSegnare()) {
        setta_stile_curva(c, colour);
        segnaCurva(dc, outer, plot, CPoint(x + sym / 2, mid), -1, graph);
    }
    ScopedSelect hollow(dc, HOLLOW_BRUSH);
    if (chart && chart->S_Legenda() == G_Chart::SL_INSIDE) {
        dc->SetBkMode(OPAQUE);
        dc->SetBkColor(chart->GetBgColor(dc->IsPrinting()));
    } else {
        dc->SetBkMode(TRANSPARENT);
    }
    dc->SetTextColor(colour);
    dc->SetTextAlign(TA_LEFT | TA_TOP);
    dc->TextOut(x + sym + ScaleX(dc, gset::distanzaTestoLegenda()), y, m_title);
    return m_title.IsEmpty() ? th : dc->GetTextExtent(m_title).cy;
}
