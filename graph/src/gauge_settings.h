// The gauges' view of the engine's settings record.  Automatic scaling of the result gauge
// writes to the shared record itself, so every gauge of the process follows it.
#pragma once

#include "graph/graphsettings.h"

// Holds no data itself, so a temporary works as well as a kept object, and a const one still sees
// later changes. A setter takes effect at once for other readers in the process.
class ResGaugeSettings
{
public:
    enum Font { Title, Text, Measured, StmntValues };

    int predefinedWidth() const { return s().m_resWidth; }
    bool dynamicScale() const { return s().m_resDynamicScale; }
    int interleave() const { return s().m_resInterleave; }
    void setInterleave(int v) { s().m_resInterleave = v; }
    int penSize() const { return s().m_resPenSize; }
    void setPenSize(int v) { s().m_resPenSize = v; }
    int targetWidth() const { return s().m_resTargetWidth; }
    COLORREF borderColor() const { return s().m_resBorderColor; }
    COLORREF barColor() const { return s().m_resBarColor; }
    bool showStmntValues() const { return s().m_resShowStmntValues; }
    void setShowStmntValues(bool on) { s().m_resShowStmntValues = on; }
    bool automaticBarColor() const { return s().m_resAutoBarColor; }

    const CString& face(Font f) const { return font(f).workFace; }
    int size(Font f) const { return font(f).size; }
    void setSize(Font f, int v) { font(f).size = v; }
    // Drawing uses workFace, while face keeps the configured name. setSmallFace replaces just the
    // former, which is why the configured face can be brought back here when the size grows again.
    void restoreFace(Font f) { font(f).workFace = font(f).face; }
    void setSmallFace(Font f) { font(f).workFace = L"Small Fonts"; }

private:
    static GraphSettings& s() { return graphSettings(); }
    // Returns a reference, so the setters write into the shared record. Values without a case of
    // their own, StmntValues among them, get the font of the range limits.
    static GaugeFontSetting& font(Font f)
    {
        switch (f) {
        case Title: return s().m_resTitleFont;
        case Text: return s().m_resTextFont;
        case Measured: return s().m_resMeasuredFont;
        default: return s().m_resStmntValFont;
        }
    }
};

// Reads through to the same shared record, so a changed indicator width applies to the other round
// gauges too.
class RoundGaugeSettings
{
public:
    COLORREF instrumColor() const { return s().m_roundInstrumColor; }
    COLORREF indicatorColor() const { return s().m_roundIndicatorColor; }
    int penSize() const { return s().m_roundPenSize; }
    int indicatorWidth() const { return s().m_roundIndicatorWidth; }
    void setIndicatorWidth(int v) { s().m_roundIndicatorWidth = v; }

private:
    static GraphSettings& s() { return graphSettings(); }
};
