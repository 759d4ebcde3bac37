// Pie chart of percentages: slices clockwise from twelve o'clock, each labelled outside the
// circle on a leader line and with its percentage inside.  Colours are the caller's or, slice
// by slice, a fixed palette sequence; monochrome mode draws black hatch patterns instead.
#pragma once

#include <vector>

#include "Graph_export.h"
#include "graph/cdcmeta.h"
#include "platform/wintypes.h"

class GRAPH_EXPORT G_Pie
{
public:
    G_Pie();

    // color with GCOLOR_AUTO set takes the palette colour of the slice's position.
    void Add(int percentage, const wchar_t* label, unsigned long color);
    void SetFont(const wchar_t* face, int size, unsigned long attributes);
    // Every Add switches monochrome off: call this after the last Add.
    void UseMonochrome(bool on);

    // rect null: the client rectangle moved in by an eighth of its width and height.
    void Draw(HWND wnd, CRect* rect);
    void Draw(CDC* dc, CRect* rect);

private:
    friend struct PieProbe; // tests

    struct Slice
    {
        int percentage = 0;
        COLORREF color = 0;
        CString label;
    };

    const Slice& slice(int i) const;
    COLORREF get_color(int i, bool inverse) const;
    int get_hatch(int i) const;
    static CPoint get_arc(const CRect& rect, double angle, double radius);
    static CRect pie_square(const CRect& rect);
    static CRect default_rect(const CRect& client);
    void show_lbl(CDC* dc, const CRect& square, double angle, double radius, int i) const;
    void show_pct(CDC* dc, CPoint q, double angle, int i) const;

    G_graphText m_font;
    std::vector<Slice> m_slices;
    bool m_bMonochrome;
};
