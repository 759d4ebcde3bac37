// Round gauge: a semicircular dial, lowest value at the left end, highest at the right end,
// with a triangular needle.  The dial is an outline or a bitmap of the caller's.
#pragma once

#include "Graph_export.h"
#include "platform/gdi/dc.h"
#include "platform/wintypes.h"

class GRAPH_EXPORT CRoundGauge
{
public:
    CRoundGauge(double minimum, double maximum, bool background);
    CRoundGauge() : CRoundGauge(0.0, 0.0, true) {}

    void Range(double minimum, double maximum);
    void Style(unsigned long instrumColor, unsigned long indicatorColor, bool background);
    void Style2(int penSize, int minHalfWidth);

    // Each returns (2 r, r), r being the radius used, even when nothing was drawn.
    CSize Draw(CDC* dc, double value, const CRect* rect);
    CSize Draw(CDC* dc, double value, int x, int y, HBITMAP bitmap);
    CSize Draw(CDC* dc, double value, int cx, int cy, int radius);

private:
    friend struct RoundGaugeProbe; // tests

    // Needle half-width for a radius; the minimum is already scaled to the device.
    static int half_width(int r, int indicatorWidth, int minHalfWidth);
    // Base start, tip, base end of the needle for a value, around the pivot.
    static void needle(double value, double minimum, double maximum, CPoint pivot, int r, int halfWidth,
                       CPoint out[3]);

    int largh_lancetta(CDC* dc, int r) const;
    void scale_point(CDC* dc, double value, CPoint pivot, int r, CPoint out[3]) const;
    void draw_instrum_bg(CDC* dc, CPoint pivot, int r) const;
    void draw_lancetta(CDC* dc, double value, CPoint pivot, int r) const;
    void draw_bitmap(CDC* dc, HBITMAP bitmap, const CRect& rect) const;
    CSize draw_dial(CDC* dc, double value, CPoint pivot, int r, bool outline);
    static CSize mk_return(int r) { return {2 * r, r}; }

    double m_dMin;
    double m_dMax;
    COLORREF m_crInstrum;
    COLORREF m_crIndicator;
    bool m_bBackground;
    int m_nPenSize;
    int m_nMinHalfWidth;
};
