// One data series of a graph: owned, referred or strided x/y arrays, a style word (line, bars,
// boxes, markers, value labels), its legend entry and the chart objects attached to it.
// A point with a NaN value is a gap: it is skipped as a zero is on a CRV_ZERO_GAP curve.  An
// infinite value lies beyond either end of its axis and is clamped there like any value outside
// the range; neither widens an autoscaled range.
#pragma once

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "Graph_export.h"
#include "graph/g_Asse.h"
#include "graph/g_Obj.h"

constexpr DWORD CRV_SOLID = 0x001;
constexpr DWORD CRV_DASH = 0x002;
constexpr DWORD CRV_DOT = 0x004;
constexpr DWORD CRV_DASHDOT = 0x008;
constexpr DWORD CRV_ZERO_GAP = 0x010;
constexpr DWORD CRV_MARKERS = 0x020;
constexpr DWORD CRV_NO_LINE = 0x040;
constexpr DWORD CRV_VALUES = 0x080;
constexpr DWORD CRV_VBARS = 0x100;
constexpr DWORD CRV_HBARS = 0x200;
constexpr DWORD CRV_BOX = 0x400;

class G_Graph;
class G_Chart;

// Colour of automatic curve number c (16 entries of the default palette) and its marker type.
GRAPH_EXPORT COLORREF CurveAutoColor(int c);
GRAPH_EXPORT G_Obj::ObjType CurveAutoMarker(int c);
// Whether full drawings may draw a run of points that fall in one pixel column as its first,
// lowest, highest and last point (same pixels, far fewer lines); on by default.
GRAPH_EXPORT bool graphColumnReduction(bool on);

class GRAPH_EXPORT G_Curve
{
public:
    G_Curve(const wchar_t* title = nullptr, DWORD style = CRV_SOLID, DWORD colour = GCOLOR_AUTO, int width = 1);
    G_Curve(const G_Curve& other);
    G_Curve& operator=(const G_Curve& other);
    ~G_Curve();

    void Title(const wchar_t* t) { m_title = t ? t : L""; }
    void Style(DWORD style, DWORD colour, int width)
    {
        m_style = style;
        m_colour = colour;
        m_penWidth = width;
    }
    void SetLarghIstogr(int w);
    void SetData(long n, const double* x, const double* y, const double* e1 = nullptr, const double* e2 = nullptr,
                 const double* e3 = nullptr, bool copy = true);
    void SetDataFromStruct(long n, int stride, const double* x, const double* y, const double* e1, const double* e2,
                           const double* e3, bool copy);
    void AddPoint(double x, double y, double e1 = 0, double e2 = 0, double e3 = 0);
    void AddPoints(long n, const double* x, const double* y, const double* e1 = nullptr, const double* e2 = nullptr,
                   const double* e3 = nullptr);
    void Attach(G_Obj* obj, bool copy);

    // Read access for the application and for tests.
    long GetCount() const { return m_nPoints; }
    long GetCapacity() const { return m_capacity; }
    bool OwnsData() const { return m_bOwnsData; }
    int GetStride() const { return m_stride; }
    DWORD GetStyle() const { return m_style; }
    DWORD GetColor() const { return m_colour; }
    const CString& GetTitle() const { return m_title; }
    int GetLarghIstogr() const { return m_larghIstogr; }
    int NumObjects() const { return int(m_objects.size()); }
    G_Obj* GetObject(int i) const;
    // Value of point i; an index outside 0 .. count - 1 raises CInvalidArgException.
    double GetX(long i) const;
    double GetY(long i) const;
    const G_Obj& Marker() const { return m_marker; }
    const G_Obj& ValueLabel() const { return m_valueLabel; }

protected:
    friend class G_Graph;
    friend class G_Chart;
    friend class G_Obj;

    void draw(int c, CDCMeta* dc, CRect* outer, CRect* plot, G_Graph* graph, DWORD background);
    bool addPoints(CDCMeta* dc, long n, const double* x, const double* y, const double* e1, const double* e2,
                   const double* e3);
    void rangeX(double& min, double& max) const;
    void rangeY(double& min, double& max) const;
    bool getCurvePoint(double x, double y, G_AsseX* X, G_AsseY* Y, CPoint* pt, bool* visible) const;
    bool getCurvePoint(long i, G_AsseX* X, G_AsseY* Y, CPoint* pt, bool* visible) const;
    int lenLegenda(CDCMeta* dc);
    int lun_simbolo_legenda(CDCMeta* dc);
    int drawLegenda(int c, CDCMeta* dc, int x, int y, CFontEx& font, CRect* outer, CRect* plot, G_Graph* graph,
                    G_Chart* chart);

private:
    double getPt(const double* a, long i) const
    {
        if (m_stride == 0) return a[i];
        // Records may be packed: read the value without assuming its alignment.
        double v;
        std::memcpy(&v, reinterpret_cast<const char*>(a) + long(m_stride) * i, sizeof v);
        return v;
    }
    int get_pen_style() const;
    bool is_istogr() const { return (m_style & (CRV_VBARS | CRV_HBARS)) != 0; }
    bool daSegnare() const { return !(m_style & CRV_BOX) && (m_style & (CRV_MARKERS | CRV_NO_LINE | CRV_VALUES)); }
    bool can_reduce(CDCMeta* dc) const;
    COLORREF curve_colour(int c) const;
    void setta_stile_curva(int c, COLORREF colour);
    void plot_point(CDCMeta* dc, CPoint pt, COLORREF colour, COLORREF background, G_AsseX* X, G_AsseY* Y, double e1,
                    double e2, double e3);
    void segnaCurva(CDCMeta* dc, CRect* outer, CRect* plot, CPoint pt, long i, G_Graph* graph);
    void draw_objects(CDCMeta* dc, CRect* outer, CRect* plot, G_AsseX* X, G_AsseY* Y, COLORREF colour,
                      DWORD background);
    void draw_reduced(CDCMeta* dc, G_AsseX* X, G_AsseY* Y, COLORREF colour, COLORREF background);
    bool drawn_in_live_graph() const { return m_bDrawn && !m_drawnIn.expired(); }
    void free_data();
    void free_objects();
    bool grow(long n);

    COLORREF m_drawColour = 0;
    COLORREF m_drawBack = 0;
    // The axes of the last full drawing, by value: incremental drawing maps with them, so it
    // never reaches into a graph, which may be gone by then.
    G_AsseX m_asseX;
    G_AsseY m_asseY;
    bool m_bDrawn = false;
    // The graph of the last full drawing, observed only: once it is gone (destroyed or assigned
    // over) the next incremental drawing asks for a redraw.
    std::weak_ptr<const void> m_drawnIn;
    CPoint m_lastPt;
    long m_nPoints = 0;
    long m_capacity = 0;
    double* m_pX = nullptr;
    double* m_pY = nullptr;
    double* m_pYR = nullptr;
    double* m_pYR1 = nullptr;
    double* m_pYR2 = nullptr;
    DWORD m_colour = GCOLOR_AUTO;
    CString m_title;
    DWORD m_style = CRV_SOLID;
    int m_penWidth = 1;
    int m_stride = 0;
    bool m_bOwnsData = false;
    std::vector<std::pair<G_Obj*, bool>> m_objects;
    G_Obj m_marker;
    G_Obj m_valueLabel;
    int m_larghIstogr = 0;
    // Whether the last full drawing met a point that is not a gap: until one comes, incremental
    // drawing starts at the next such point instead of the corner a gap was clamped to.
    bool m_bStarted = false;
};
