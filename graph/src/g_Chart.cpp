/*
 * Paints a set of graphs with frame, background, title and legend into one rectangle, and passes
 * later points on to a chosen curve. Drawing works by shrinking: the frame, a legend outside the
 * plot and the title take their share of the rectangle, and the graphs' margins then leave one
 * plot they all share. The order in m_graphs is both the index callers use and the drawing order,
 * so later graphs lie over earlier ones. A flag beside each graph says whether the chart deletes
 * it.
 */
#include "graph/g_Chart.h"

#include <algorithm>
#include <new>

#include "g_engine_p.h"
#include "graph/g_errors.h"
#include "graph_strings.h"
#include "platform/diag.h"
#include "platform/gdi/targets.h"
#include "platform/multires.h"
#include "platform/ui/wnd.h"

namespace {
// Every public operation reads the library's own resources.
struct OwnResources
{
    CMultiResHelper helper{RES_MODULE, graphResModule(), false};
};
} // namespace

G_Chart::G_Chart(StileLegenda legend, int frame, DWORD fore, DWORD back)
{
    OwnResources res;
    Legenda(legend, nullptr, 0, 0);
    Cornice(frame);
    SetColor(fore, back);
}

// Deletes just the copies made by Attach. A graph attached without copying stays the caller's and
// must live as long as the chart uses it.
G_Chart::~G_Chart()
{
    for (auto& [graph, owned] : m_graphs)
        if (owned) delete graph;
}

void G_Chart::Legenda(StileLegenda style, const wchar_t* face, int size, DWORD attr)
{
    m_legenda = style;
    m_fontLegenda.SetFont(face, size, attr);
}

// Returns the index for GetGraph and AddPtToCrv, or -1 for a null graph or when the copy can't be
// allocated. Changes made to the original later don't go through this chart's copy.
int G_Chart::Attach(G_Graph* graph, bool copy)
{
    OwnResources res;
    if (!graph) return -1;
    if (copy) {
        G_Graph* g = new (std::nothrow) G_Graph(*graph);
        if (!g) {
            criticalMemoryError("grafico", "g_Chart", __LINE__);
            return -1;
        }
        m_graphs.emplace_back(g, true);
    } else {
        m_graphs.emplace_back(graph, false);
    }
    return int(m_graphs.size()) - 1;
}

// An index out of range throws instead of returning null, so callers such as AddPtToCrv can use
// the result directly.
G_Graph* G_Chart::GetGraph(int i) const
{
    if (i < 0 || i >= int(m_graphs.size())) throw CInvalidArgException("graph index");
    return m_graphs[size_t(i)].first;
}

DWORD G_Chart::GetBgColor(bool printing) const
{
    return ResolveBackColor(m_back, printing);
}

DWORD G_Chart::get_foreg_color(bool printing) const
{
    return ResolveTextColor(m_fore, printing);
}

void G_Chart::Draw(HWND wnd, CRect* rect)
{
    OwnResources res;
    // Only live windows of ours that keep a backing image can be drawn into outside their paint
    // handler; any other handle draws nothing.
    auto* widget = tellan::ui::BackingWidgetFromHandle(wnd);
    if (!widget) return;
    CClientDC dc(widget);
    // A null rectangle means the whole client area. The local copy matters because the other Draw
    // changes the rectangle it is given.
    CRect r = rect ? *rect : widget->clientRect();
    Draw(&dc, &r);
}

// The rectangle is working space: on return it holds the area left after frame, outside legend and
// title, not the caller's original.
void G_Chart::Draw(CDC* dc, CRect* rect)
{
    OwnResources res;
    if (!dc || !rect) return;
    // Coordinates far beyond any device would overflow the layout's widths and heights.
    *rect = sane_rect(*rect);
    CDCMeta meta(dc);
    draw_cornice(&meta, rect);
    draw_background(&meta, rect);
    const int top = draw_titolo(&meta, rect);
    draw_grafici(&meta, rect, top);
}

void G_Chart::draw_cornice(CDCMeta* dc, CRect* rect)
{
    if (m_cornice <= 0) return;
    // A frame wider than any device would only overflow the rectangle it shrinks.
    const int w = std::min(ScaleXY(dc, m_cornice), 1 << 16), h = w / 2;
    CPen pen;
    pen.CreatePen(PS_SOLID, w, get_foreg_color(dc->IsPrinting()));
    ScopedSelect selected(dc, &pen);
    // The pen is centred on its path, so the outline moves in by half its width. With a width of 4
    // and a rectangle from 0 to 100, the path runs from 2 to 98 and covers 0 to 4 and 96 to 100;
    // the second shift leaves 4 to 96 for the content.
    rect->OffsetRect(h, h);
    rect->right -= w;
    rect->bottom -= w;
    dc->DrawRectOutline(*rect);
    rect->OffsetRect(h, h);
    rect->right -= w;
    rect->bottom -= w;
    const int d = std::clamp(ScaleXY(dc, gset::distanzaCornice()), -(1 << 16), 1 << 16);
    rect->DeflateRect(d, d);
}

void G_Chart::draw_background(CDCMeta* dc, CRect* rect)
{
    if (m_back & GCOLOR_NONE) return;
    CBrush brush;
    brush.CreateSolidBrush(GetBgColor(dc->IsPrinting()));
    // FillRect leaves out the right and bottom edges, so one pixel is added to cover them.
    CRect r(rect->left, rect->top, rect->right + 1, rect->bottom + 1);
    dc->FillRect(&r, &brush);
}

// Returns the y below the title, or the unchanged top without one. The rectangle itself stays as
// it was, so that an outside legend can still be placed beside the title.
int G_Chart::draw_titolo(CDCMeta* dc, CRect* rect)
{
    if (m_titolo.GetText().IsEmpty()) return rect->top;
    CFontEx font(dc, m_titolo);
    FontSelection selected(dc, font, m_fore, m_back);
    CRect r = *rect;
    dc->DrawText(m_titolo.GetText(), &r, DT_CENTER | DT_SINGLELINE | DT_NOPREFIX | DT_TOP);
    return rect->top + font.Metrics().tmHeight;
}

void G_Chart::draw_grafici(CDCMeta* dc, CRect* rect, int top)
{
    int nLeft = 0, nRight = 0;
    for (auto& [graph, owned] : m_graphs) {
        if (graph->AsseY()->IsUpRight()) ++nRight;
        else ++nLeft;
    }
    // An outside legend comes first because it narrows the rectangle that the margins are taken
    // from, and before the top moves below the title.
    if (m_legenda != SL_INSIDE) draw_legenda(dc, rect, rect, top);
    rect->top = top;
    CRect margins(0, 0, 0, 0);
    // Every graph raises the same margins, so the largest need on each side decides and all graphs
    // share one plot.
    for (auto& [graph, owned] : m_graphs) graph->riserva_spazio_assi(dc, &margins, nLeft, nRight);
    CRect plot(rect->left + margins.left, rect->top + margins.top, rect->right - margins.right,
               rect->bottom - margins.bottom);
    // Margins larger than the rectangle give an empty plot instead of an inverted one.
    plot.right = std::max(plot.right, plot.left);
    plot.bottom = std::max(plot.bottom, plot.top);
    const DWORD fore = get_foreg_color(dc->IsPrinting());
    for (size_t i = 0; i < m_graphs.size(); ++i) {
        G_Graph* g = m_graphs[i].first;
        const bool side = (g->AsseY()->IsUpRight() ? nRight : nLeft) != 0;
        g->draw(this, int(i), dc, fore, &plot, rect, side);
    }
    // An inside legend needs the final plot and is drawn last, over the curves.
    if (m_legenda == SL_INSIDE) draw_legenda(dc, rect, &plot, top);
}

// Measures all entries first, since the box depends on the widest text and the total number of
// rows, then draws them. Without any rows it returns early and takes no space.
void G_Chart::draw_legenda(CDCMeta* dc, CRect* rect, CRect* area, int)
{
    if (m_legenda == SL_NONE) return;
    CFontEx font(dc, m_fontLegenda);
    FontSelection selected(dc, font);
    int rows = 0, textW = 0;
    for (auto& [graph, owned] : m_graphs) {
        int w = 0;
        rows += graph->lenLegenda(dc, &w);
        textW = std::max(textW, w);
    }
    if (rows == 0) return;
    const int sym = ScaleX(dc, 3 * gset::dimensionePunti());
    const int gap = ScaleX(dc, gset::distanzaTestoLegenda());
    const int W = textW + sym + 2 * gap;
    const int H = rows * font.Metrics().tmHeight;
    const int p = ScaleXY(dc, 1);
    CRect box;
    if (m_legenda == SL_INSIDE) {
        box = CRect(area->right - W - 1, area->top, area->right, area->top + 1 + H);
    } else if (m_legenda == SL_TOP_RIGHT) {
        box = CRect(rect->right - W - 1, rect->top, rect->right, rect->top + 1 + H);
    } else {
        // Centres the box vertically: with a height of 200 and H 40 it runs from 80 to 121 below
        // the top, H + 1 high like the other positions.
        const int m = rect->Height() / 2;
        box = CRect(rect->right - W - 1, rect->top + m - H / 2, rect->right, rect->top + m + 1 + H / 2);
    }
    const bool framed = m_legenda != SL_INSIDE;
    if (framed) {
        CPen pen;
        pen.CreatePen(PS_SOLID, p, get_foreg_color(dc->IsPrinting()));
        ScopedSelect framePen(dc, &pen);
        ScopedSelect hollow(dc, HOLLOW_BRUSH);
        dc->Rectangle(box.left, box.top, box.right, box.bottom);
    }
    int y = box.top;
    const int x = box.left + 1;
    // Each graph returns the height it used, which places the next one's entries below it.
    for (size_t i = 0; i < m_graphs.size(); ++i) y += m_graphs[i].first->drawLegenda(this, int(i), dc, x, y, font, rect, area);
    // Gives the legend's width, its frame and a gap up to the right side, without letting the
    // rectangle turn inside out. With W 97, p 1 and gap 4 the right edge moves in by 103.
    if (framed) rect->right = std::max(rect->left, rect->right - (W + 1 + p + gap));
}

// Passes the single values on as arrays of length one.
bool G_Chart::AddPtToCrv(CDC* dc, int graph, int curve, double x, double y, double e1, double e2, double e3)
{
    return AddPtToCrv(dc, graph, curve, 1, &x, &y, &e1, &e2, &e3);
}

bool G_Chart::AddPtToCrv(CDC* dc, int graph, int curve, long n, const double* x, const double* y, const double* e1,
                         const double* e2, const double* e3)
{
    OwnResources res;
    // A wrong graph index throws here, before any point is added.
    G_Curve* c = GetGraph(graph)->GetCurve(curve);
    CDCMeta meta(dc);
    return c->addPoints(&meta, n, x, y, e1, e2, e3);
}
