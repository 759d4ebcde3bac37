// Access to the result gauge's private steps and layout.
#pragma once

#include "graph/cdcmeta.h"
#include "graph/resgauge.h"

// Forwards to the private steps and fields of one CResultGauge, so a test can run a single step
// and look at the result without a full draw. It holds a reference, not a copy: the gauge must
// outlive the probe, and a write through busy, monochrome, stmntWidth or bar changes the gauge
// itself.
struct ResultGaugeProbe
{
    CResultGauge& g;

    void crea_stringhe() { g.crea_stringhe(); }
    COLORREF get_color(int c) const { return g.get_color(c); }
    int get_statement_ptr(double v) const { return g.get_statement_ptr(v); }
    // Returns only the x position; the second argument starts at 0 and is dropped after the call.
    int bar_x(double v) const
    {
        int k = 0;
        return g.bar_x(v, k);
    }
    bool ingrandisci() { return g.ingrandisci_gauge(); }
    bool riduci() { return g.riduci_gauge(); }

    const CString& titleLine() const { return g.m_strTitleLine; }
    const CString& rankText() const { return g.m_strRank; }
    const CString& targetText() const { return g.m_strTarget; }
    bool hasTarget() const { return g.m_bTarget; }
    int width() const { return g.m_nWidth; }
    bool dynamic() const { return g.m_bDynamicScale; }
    bool& busy() { return g.m_bBusy; }
    bool& monochrome() { return g.m_bMonochrome; }
    int& stmntWidth() { return g.m_nStmntWidth; }
    int rowHeight() const { return g.m_nRowHeight; }
    CRect& bar() { return g.m_rcBar; }
    const CRect& title() const { return g.m_rcTitle; }
    const CRect& rank() const { return g.m_rcRank; }
    const CRect& addStmnt() const { return g.m_rcAddStmnt; }
    const CRect& target() const { return g.m_rcTarget; }
    const CRect& stmnts() const { return g.m_rcStmnts; }
    const CRect& stmntValues() const { return g.m_rcStmntValues; }
    const CRect& sensible(int i) const { return g.m_rcSensible[i]; }
    size_t count() const { return g.m_stmnts.size(); }
    // The index goes straight into m_stmnts, so i must be below count().
    double lower(size_t i) const { return g.m_stmnts[i].lower; }
    double upper(size_t i) const { return g.m_stmnts[i].upper; }
    const CString& rngText(size_t i) const { return g.m_stmnts[i].rngText; }
};
