// A chart: frame, title, legend and one or more graphs sharing one plotting rectangle, drawn
// straight on the device; live data are appended and drawn with AddPtToCrv.
#pragma once

#include <utility>
#include <vector>

#include "Graph_export.h"
#include "graph/g_Graph.h"

class GRAPH_EXPORT G_Chart
{
public:
    // Of type int, so that any number a caller casts is a value (an unnamed one: at the right).
    enum StileLegenda : int { SL_NONE = 0, SL_RIGHT = 1, SL_TOP_RIGHT = 2, SL_INSIDE = 3 };

    explicit G_Chart(StileLegenda legend = SL_NONE, int frame = 0, DWORD fore = GCOLOR_AUTO, DWORD back = GCOLOR_NONE);
    ~G_Chart();
    G_Chart(const G_Chart&) = delete;
    G_Chart& operator=(const G_Chart&) = delete;

    void Titolo(const wchar_t* text, const wchar_t* face, int size, DWORD attr) { m_titolo.Set(text, face, size, attr); }
    void Legenda(StileLegenda style, const wchar_t* face, int size, DWORD attr);
    void Cornice(int width) { m_cornice = width; }
    void SetColor(DWORD fore, DWORD back)
    {
        m_fore = fore;
        m_back = back;
    }
    int Attach(G_Graph* graph, bool copy);
    G_Graph* GetGraph(int i) const;
    int NumGraphs() const { return int(m_graphs.size()); }
    StileLegenda S_Legenda() const { return m_legenda; }
    DWORD GetBgColor(bool printing) const;

    // wnd: the window's widget (a CBackingWidget); rect: a copy is drawn in, or the client area.
    void Draw(HWND wnd, CRect* rect = nullptr);
    void Draw(CDC* dc, CRect* rect);
    bool AddPtToCrv(CDC* dc, int graph, int curve, double x, double y, double e1 = 0, double e2 = 0, double e3 = 0);
    bool AddPtToCrv(CDC* dc, int graph, int curve, long n, const double* x, const double* y, const double* e1 = nullptr,
                    const double* e2 = nullptr, const double* e3 = nullptr);

private:
    DWORD get_foreg_color(bool printing) const;
    void draw_cornice(CDCMeta* dc, CRect* rect);
    void draw_background(CDCMeta* dc, CRect* rect);
    int draw_titolo(CDCMeta* dc, CRect* rect);
    void draw_grafici(CDCMeta* dc, CRect* rect, int top);
    void draw_legenda(CDCMeta* dc, CRect* rect, CRect* area, int top);

    int m_cornice = 0;
    G_graphText m_titolo;
    StileLegenda m_legenda = SL_NONE;
    G_graphText m_fontLegenda;
    DWORD m_fore = GCOLOR_AUTO;
    DWORD m_back = GCOLOR_NONE;
    std::vector<std::pair<G_Graph*, bool>> m_graphs;
};
