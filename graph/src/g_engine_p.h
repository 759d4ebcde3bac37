// Private helpers of the chart engine: settings access, colour resolution for a device and
// the pixel range that coordinates are clamped to.
#pragma once

#include "graph/cdcmeta.h"
#include "graph/g_Asse.h"
#include "graph/graphsettings.h"

// Values far outside an axis land this far outside the plot, not beyond int's range.
constexpr int kPixelLimit = int(G_Asse::kPixelLimit);

namespace gset {
inline const GraphSettings& s() { return graphSettings(); }
inline int distanzaCornice() { return s().m_frameGap; }
inline int distanzaTestoLegenda() { return s().m_legendGap; }
inline int distanzaTaccaValore() { return s().m_tickLabelGap; }
inline int lunghezzaTacca() { return s().m_tickLength; }
inline int pennaAssi() { return s().m_axisPenSize; }
inline COLORREF coloreGriglia() { return s().m_gridColor; }
inline int dimensionePunti() { return s().m_curvePointSize; }
inline int dimensioneMinimaObj() { return s().m_objMinSize; }
inline int fontSizeObj() { return s().m_objFontSize; }
inline int distanzaMinimaTacche() { return s().m_tickMinGap; }
inline int istogramBarWidth() { return s().m_barWidth; }
inline int codineSegmenti() { return s().m_segmentMarkHalf; }
inline bool antiAliasing() { return s().m_antiAliasing; }
} // namespace gset

inline COLORREF ResolveTextColor(CDC* dc, COLORREF c)
{
    return ResolveTextColor(c, dc->IsPrinting());
}
inline COLORREF ResolveBackColor(CDC* dc, COLORREF c)
{
    return ResolveBackColor(c, dc->IsPrinting());
}
