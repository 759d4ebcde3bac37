// Private helpers of the chart engine: settings access, colour resolution for a device and
// the pixel range that coordinates are clamped to.
#pragma once

#include <algorithm>
#include <utility>
#include <vector>

#include "graph/cdcmeta.h"
#include "graph/g_Asse.h"
#include "graph/graphsettings.h"
#include "platform/gdi/scoped.h"

using tellan::gdi::ScopedSaveDC;
using tellan::gdi::ScopedSelect;

// Values far outside an axis land this far outside the plot, not beyond int's range.
constexpr int kPixelLimit = int(G_Asse::kPixelLimit);

// Positions, rectangles and sizes a caller hands in are cut to this range, far outside any
// device, so that the sums and differences of a drawing stay within int.
constexpr int kCoordRange = 1 << 24;
inline int sane_coord(int v)
{
    return v < -kCoordRange ? -kCoordRange : (v > kCoordRange ? kCoordRange : v);
}
inline CRect sane_rect(const RECT& r)
{
    return CRect(sane_coord(r.left), sane_coord(r.top), sane_coord(r.right), sane_coord(r.bottom));
}

// The end of an assignment that replaced a list of (item, owned) entries: the old list's
// owned items go, except one the new list refers to (the source referred to it), which the new
// list owns from then on rather than keep a dangling pointer.
template <class T> void keep_owned(std::vector<std::pair<T*, bool>>& now, std::vector<std::pair<T*, bool>>& old)
{
    for (const auto& entry : old) {
        if (!entry.second) continue;
        T* const item = entry.first;
        const auto it = std::find_if(now.begin(), now.end(), [item](const auto& e) { return e.first == item && !e.second; });
        if (it != now.end()) it->second = true;
        else delete item;
    }
    old.clear();
}

namespace gset {
// Sizes, distances and pens from a settings file are cut to this: a file may hold any number,
// and beyond it the layout's sums and the shapes' corners would leave int.
constexpr int kSettingLimit = 1 << 10;
inline int sane_setting(int v)
{
    return v < -kSettingLimit ? -kSettingLimit : (v > kSettingLimit ? kSettingLimit : v);
}
inline const GraphSettings& s() { return graphSettings(); }
inline int fontSize() { return sane_setting(s().m_fontSize); }
inline int distanzaCornice() { return sane_setting(s().m_frameGap); }
inline int distanzaTestoLegenda() { return sane_setting(s().m_legendGap); }
inline int distanzaTaccaValore() { return sane_setting(s().m_tickLabelGap); }
inline int lunghezzaTacca() { return sane_setting(s().m_tickLength); }
inline int pennaAssi() { return sane_setting(s().m_axisPenSize); }
inline COLORREF coloreGriglia() { return s().m_gridColor; }
inline int dimensionePunti() { return sane_setting(s().m_curvePointSize); }
inline int dimensioneMinimaObj() { return sane_setting(s().m_objMinSize); }
inline int fontSizeObj() { return sane_setting(s().m_objFontSize); }
inline int distanzaMinimaTacche() { return sane_setting(s().m_tickMinGap); }
inline int istogramBarWidth() { return sane_setting(s().m_barWidth); }
inline int codineSegmenti() { return sane_setting(s().m_segmentMarkHalf); }
inline bool antiAliasing() { return s().m_antiAliasing; }
} // namespace gset

// The dash pattern of CreateStylePen's style on this device (on, off, ...); 0 for solid.
int StylePenDashes(CDC* dc, int style, DWORD pattern[4]);

inline COLORREF ResolveTextColor(CDC* dc, COLORREF c)
{
    return ResolveTextColor(c, dc->IsPrinting());
}
inline COLORREF ResolveBackColor(CDC* dc, COLORREF c)
{
    return ResolveBackColor(c, dc->IsPrinting());
}

// A CFontEx selected for a block, with or without its colours; Deselect runs when the block
// ends, so the device never keeps a font whose object is gone.
class FontSelection
{
public:
    FontSelection(CDC* dc, CFontEx& font) : m_dc(dc), m_font(font) { font.Select(dc); }
    FontSelection(CDC* dc, CFontEx& font, COLORREF text) : m_dc(dc), m_font(font)
    {
        font.SelectWithTextColor(dc, text);
    }
    FontSelection(CDC* dc, CFontEx& font, COLORREF text, COLORREF back) : m_dc(dc), m_font(font)
    {
        font.SelectWithColors(dc, text, back);
    }
    ~FontSelection() { m_font.Deselect(m_dc); }
    FontSelection(const FontSelection&) = delete;
    FontSelection& operator=(const FontSelection&) = delete;

private:
    CDC* m_dc;
    CFontEx& m_font;
};
