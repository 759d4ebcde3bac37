// A graph: curves sharing one pair of axes, the font of its axis texts and an optional fixed
// aspect ratio between one x step and one y step.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "Graph_export.h"
#include "graph/g_Asse.h"
#include "graph/g_curve.h"

class G_Chart;

class GRAPH_EXPORT G_Graph
{
public:
    explicit G_Graph(double ratio = 0.0, bool keepX = false);
    G_Graph(const G_Graph& other);
    G_Graph& operator=(const G_Graph& other);
    virtual ~G_Graph();

    int Attach(G_Curve* curve, bool copy);
    G_Curve* GetCurve(int i) const;
    int NumCurves() const { return int(m_curves.size()); }
    G_AsseX* AsseX() { return m_pAsseX; }
    G_AsseY* AsseY() { return m_pAsseY; }
    void SetFont(const wchar_t* face, int size, DWORD attr) { m_font.SetFont(face, size, attr); }
    int MinimaLarghIstogramma(bool horizontal) const;

    // The range an axis takes for the next drawing: its fixed ends or the rounded data range.
    void calcola_range(bool isY, double& min, double& max) const;
    // Ends rounded outward to nice values (date axes are left alone; log axes from 0 to a decade).
    static void arrotonda_estremi(double& min, double& max, const G_Asse* axis);
    // Tick width the other axis takes to keep the ratio: (tick x dpiA / dpiB) x ratio.
    static int ratio_tick_width(int tick, int dpiA, int dpiB, double ratio);

protected:
    friend class G_Chart;
    friend class G_Asse;
    friend class G_Curve;

    virtual void GetAxisValue(CString& label, double value, bool isX, bool widest);

    void riserva_spazio_assi(CDCMeta* dc, CRect* margins, int nLeft, int nRight);
    void draw(G_Chart* chart, int index, CDCMeta* dc, DWORD colour, CRect* plot, CRect* outer, bool sideHasGraphs);
    int drawLegenda(G_Chart* chart, int index, CDCMeta* dc, int x, int y, CFontEx& font, CRect* outer, CRect* plot);
    int lenLegenda(CDCMeta* dc, int* maxWidth);

private:
    int get_real_curve_number(G_Chart* chart, int index) const;
    void adjust_ratio(CDCMeta* dc, CRect* plot);
    bool traccia_assi(CDCMeta* dc, DWORD colour, CRect* plot, CRect* outer, bool sideHasGraphs);
    void free_all();
    void copy_from(const G_Graph& other);

    double m_ratio = 0;
    G_AsseX* m_pAsseX = nullptr;
    G_AsseY* m_pAsseY = nullptr;
    std::vector<std::pair<G_Curve*, bool>> m_curves;
    G_graphText m_font;
    bool m_bKeepX = false;
    // Lives as long as this graph keeps its axes; curves drawn here observe it (they are never
    // touched by the graph, which may outlive or be outlived by any curve it does not own).
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
