// Result gauge: one measured value as a horizontal bar over a row of classification ranges,
// with title, unit, optional rank box, additional statement and target marker.
#pragma once

#include <vector>

#include "Graph_export.h"
#include "platform/gdi/gdidefs.h"
#include "platform/wintypes.h"

class CDC;
class CPen;
class CFontEx;

// Fill colour of a range.  Any other value behaves like RANK_COLOR_NONE.
enum rankColor : int
{
    RANK_COLOR_NONE = 0,
    RANK_COLOR_RED = 1,
    RANK_COLOR_ORANGE = 2,
    RANK_COLOR_TAN = 3,
    RANK_COLOR_GREEN = 4,
};

// How a range's limits are printed.  Any other value prints both limits.
enum rngString : int
{
    RNG_STRING_BOTH = 0,    // "lower - upper"
    RNG_STRING_GREATER = 1, // "> lower"
    RNG_STRING_LESS = 2,    // "< upper"
};

class GRAPH_EXPORT CResultGauge
{
public:
    CResultGauge();
    CResultGauge(const wchar_t* title, const wchar_t* unit, const wchar_t* addStatement);
    ~CResultGauge();
    CResultGauge(const CResultGauge&) = default;
    CResultGauge& operator=(const CResultGauge&) = default;

    void SetTitle(const wchar_t* text);
    void SetUnimis(const wchar_t* text);
    void SetAddStmnt(const wchar_t* text);
    void SetPrecision(int decimals);
    void SetValue(double value, int rank);
    double GetValue(bool target) const;
    void SetTarget(double target);
    void SetWidth(int width, bool dynamic);
    void HasRank(bool on);
    // Acts on the shared settings: every gauge of the process follows.
    void HasStatementValues(bool on);
    void AddStatement(const wchar_t* text, double lower, double upper, rankColor color, rngString style);
    void ModifyRange(int index, double lower, double upper);
    void ResetStatements();

    // Each Draw returns the gauge's size and draws only when there is at least one range.
    CSize Draw(HWND wnd, CDC* dc, int dx, int dy);
    CSize Draw(HWND wnd, int dx, int dy, bool mono);
    CSize Draw(HWND wnd, bool mono);
    CSize Draw(CDC* dc, const RECT* rect, bool mono);
    CSize GetSize(CDC* dc, CRect* rect);

    // Hit areas of the last drawing: the value label, or the target marker.
    bool IsSensibleArea(CPoint& pt, bool target) const;
    void SetValueFromPoint(CDC* dc, CPoint& pt, bool target);

private:
    friend struct ResultGaugeProbe; // tests

    struct stmntDiv
    {
        CString text;
        CString rngText;
        rngString style = RNG_STRING_BOTH;
        double lower = 0.0;
        double upper = 0.0;
        rankColor color = RANK_COLOR_NONE;
    };

    void init_vars();
    void crea_stringhe();
    void create_hdcObjs(CDC* dc);
    void destroy_hdcObjs(CDC* dc);
    CSize calc_size(CDC* dc);
    CSize set_fixed_size(CDC* dc);
    CSize auto_scale(CDC* dc, const CRect& rect);
    bool ingrandisci_gauge();
    bool riduci_gauge();
    void set_draw_positions(CDC* dc, const CRect& rect, CSize size);
    CSize draw(CDC* dc, const CRect& rect);
    void draw_titolo(CDC* dc);
    void draw_title_line(CDC* dc);
    void draw_rank(CDC* dc);
    void draw_bar(CDC* dc);
    void draw_target(CDC* dc);
    void draw_statements(CDC* dc);
    void draw_statement_values(CDC* dc);
    void draw_rect(CDC* dc, const CRect& rc);
    void fill_rect(CDC* dc, const CRect& rc, int color);
    void clear_rect(CDC* dc, const CRect& rc);
    COLORREF get_color(int color) const;
    int get_statement_ptr(double v) const;
    void set_rng_string(stmntDiv& s);

    // x of the point that stands for v on the bar, and the range it falls in.
    int bar_x(double v, int& range) const;
    // A box's text rectangle: moved in by the spacing and half the pen.
    CRect text_rect(CDC* dc, const CRect& box) const;
    bool row_collapsed() const;

    CString m_strTitle;
    CString m_strUnimis;
    CString m_strTitleLine;
    CString m_strAddStmnt;
    int m_nRank;
    double m_dValue;
    double m_dTarget;
    int m_nPrecision;
    CFontEx* m_fntTitle;
    CFontEx* m_fntStmnt;
    CFontEx* m_fntAddStmnt;
    CFontEx* m_fntMeasured;
    CFontEx* m_fntStmntValues;
    bool m_bTarget;
    int m_nWidth;
    bool m_bMonochrome;
    bool m_bRank;
    CPen* m_pPen;
    CString m_strRank;
    CString m_strTarget;
    int m_nRowHeight;
    int m_nStmntWidth;
    bool m_bDynamicScale;
    CRect m_rcSensible[2];
    bool m_bBusy;
    std::vector<stmntDiv> m_stmnts;
    CRect m_rcTitle, m_rcRank, m_rcAddStmnt, m_rcBar, m_rcStmnts, m_rcStmntValues, m_rcTarget;
};
