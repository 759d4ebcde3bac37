// Axes of a graph: range, step, tick count, mapping from values to pixels, and their drawing.
// The scale math is also available as plain functions that need no device context.
#pragma once

#include "Graph_export.h"
#include "platform/wintypes.h"

class CDCMeta;
class CFontEx;
class G_graphText;
class G_Graph;
class G_Curve;
class G_Obj;
class G_Chart;

// floor(log10(|x|)), 0 for x = 0.
GRAPH_EXPORT int Decade(double x);
// x rounded down (NiceFloor) or up (NiceCeil) to 1, 2, 5 or 10 times a power of ten; the
// small leading digits of a positive value round down to 0 or a single power of ten.
GRAPH_EXPORT double NiceFloor(double x);
GRAPH_EXPORT double NiceCeil(double x);

class GRAPH_EXPORT G_Asse
{
public:
    static constexpr double kPixelLimit = double(1 << 22);
    // No scale has more ticks than this, whatever its range, format or length: far more than
    // any screen or page can label, few enough that a drawing stays quick.
    static constexpr int kMaxTacche = 1000;
    // Labels are counted in characters up to this length (the longest number text is shorter).
    static constexpr int kMaxLabelChars = 400;
    // Of type int, so that any number a caller casts (from a profile file) is a value; Format
    // takes an unnamed one as the default.
    enum formatoAsse : int { FA_NUMBER = 0, FA_DATE = 1, FA_TIME = 2, FA_CUSTOM = 3 };
    enum tipoScala : int { TS_INTERNAL = 0, TS_EXTERNAL = 1, TS_CROSS_IN = 2, TS_CROSS_OUT = 3, TS_LABELS_ONLY = 4 };

    // Step and tick count chosen for a range and a number of ticks that fit.
    struct Passo
    {
        double step = 0;
        int count = 0;
        bool ok = false;
    };
    static Passo CalcolaPasso(formatoAsse fmt, bool logarithmic, double userStep, double min, double max, int maxTicks);

    void Grid(bool on) { m_bGrid = on; }
    void Range(double min, double max, double step);
    void Autoscale(bool min, bool max);
    void Format(const wchar_t* title, formatoAsse fmt, int digits, int decimals, tipoScala style, bool upRight,
                bool logarithmic);
    int LarghTacca();
    void LarghTacca(int width);
    int NumTacche() const { return m_nTacche; }
    bool IsUpRight() const { return m_bUpRight; }
    // Device coordinate of v as of the last drawing (hit tests, overlays).
    int Pixel(double v) { return scalePoint(v); }

    G_Asse(const G_Asse& other) = default;
    G_Asse& operator=(const G_Asse& other);
    virtual ~G_Asse();

protected:
    friend class G_Graph;
    friend class G_Curve;
    friend class G_Obj;
    friend class G_Chart;

    explicit G_Asse(bool isX);

    virtual void riserva_spazio_assi(CDCMeta* dc, CFontEx& font, CRect* margins, G_Graph* graph, bool sideHasGraphs) = 0;
    virtual int calcola_max_tacche(CDCMeta* dc, CFontEx& font, CRect* plot, G_Graph* graph) = 0;
    virtual void draw_asse(CDCMeta* dc, CRect* plot) = 0;
    virtual bool draw_scala(CDCMeta* dc, G_graphText& text, DWORD colour, CRect* plot, CRect* outer, G_Graph* graph,
                            bool sideHasGraphs) = 0;
    virtual int scalePoint(double v);

    bool Draw(CDCMeta* dc, G_graphText& text, DWORD colour, CRect* plot, CRect* outer, G_Graph* graph, bool sideHasGraphs);

    formatoAsse Formato() const { return m_formato; }
    bool IsLogar() const { return m_bLogar; }
    double Min() const { return m_min; }
    double Max() const { return m_max; }
    int Origin() const { return m_origin; }
    int ZeroGrafico() const { return m_zeroGrafico; }
    double Range() const;
    int Len(CRect* r = nullptr);
    bool isAutoscale(bool max) const { return max ? m_bAutoMax : m_bAutoMin; }
    bool aggiusta_passo_e_limiti(double min, double max, int maxTicks);
    bool setta_largh_scala();
    bool scalaEsterna() const;
    bool dtoa(CString& label, double v, G_Graph* graph);
    int get_label_length(G_Graph* graph);
    double get_next_value(double v, int& k) const;
    void mostra_valore(CDCMeta* dc, int x, int y, const wchar_t* text);
    // Pixels from the scale start to v on a linear axis; far outside values are clamped to
    // kPixelLimit so that they stay far outside the plot without overflowing the integer.
    int offset_lineare(double v) const
    {
        double s = (v - m_min) * m_pixPerUnit;
        if (!(s == s)) s = 0;
        s = s < -kPixelLimit ? -kPixelLimit : (s > kPixelLimit ? kPixelLimit : s);
        return int(s);
    }
    // A logarithmic scale runs one decade per tick from 10^m_logBasso up to the decade of the
    // maximum; the minimum (0 after rounding) only stands for "from the data".
    double valore_iniziale() const;
    // Whether v lies below the lowest decade of a logarithmic scale (and so outside the plot).
    bool sotto_scala(double v) const;
    // The text whose width stands for every label: the date, time or widest custom sample;
    // empty for numbers, whose room is counted in characters only.
    CString testo_campione(G_Graph* graph);
    // Pixels a label of len characters needs: len average widths, and never less than the
    // sample text itself (digits are wider than the average character).
    int spazio_etichetta(CDCMeta* dc, CFontEx& font, G_Graph* graph, int len);
    // Label text of v in the axis format, without the repeat check.
    CString label_of(double v, G_Graph* graph) const;
    // Whether the tick at v gets its mark and its label (built into `label`).  Where the label's
    // decimals cannot show the step, only a tick whose label reads as its own value does (when
    // any tick of the scale does); every other axis keeps the repeat rule of dtoa.
    bool etichetta_tacca(CString& label, double v, G_Graph* graph);
    // Chooses that rule for the next scale drawing.
    void scegli_regola_etichette(G_Graph* graph);
    // Whether text, read as a number, is v to within a millionth of the step.
    bool legge_valore(const CString& text, double v) const;
    // Draws the tick (and grid line) at pos; returns the label coordinate and sets the alignment.
    int disegna_tacca(CDCMeta* dc, int pos, int line, CRect* plot);
    // Writes a label at (x, y) with the current alignment, unless it lies wholly outside the
    // clip box (a far-off tick costs no text layout).
    void scrivi_etichetta(CDCMeta* dc, const CRect& clip, const CFontEx& font, int x, int y, const CString& text);

    bool m_bFixedTacca = false;
    int m_origin = 0;
    int m_len = 0;
    tipoScala m_tipoScala = TS_EXTERNAL;
    bool m_bUpRight = false;
    int m_digits = 5;
    int m_decimals = 0;
    double m_min = 0;
    double m_max = 0;
    double m_userStep = 0;
    double m_step = 0;
    int m_nTacche = 0;
    int m_larghTacca = 0;
    CString m_title;
    CString m_lastLabel;
    formatoAsse m_formato = FA_NUMBER;
    int m_zeroGrafico = 0;
    bool m_bAutoMin = true;
    bool m_bAutoMax = true;
    bool m_bGrid = false;
    bool m_bIsX = false;
    bool m_bLogar = false;
    double m_pixPerUnit = 0;
    int m_logBasso = 0;
    bool m_bEtichetteFedeli = false; // labels only where they read as their tick's value
};

class GRAPH_EXPORT G_AsseX : public G_Asse
{
public:
    G_AsseX(const G_AsseX& other) = default;
    G_AsseX& operator=(const G_AsseX& other) = default;
    ~G_AsseX() override;

protected:
    friend class G_Graph;
    friend class G_Curve;
    friend class G_Obj;
    friend class G_Chart;
    G_AsseX() : G_Asse(true) {}

    void riserva_spazio_assi(CDCMeta* dc, CFontEx& font, CRect* margins, G_Graph* graph, bool sideHasGraphs) override;
    int calcola_max_tacche(CDCMeta* dc, CFontEx& font, CRect* plot, G_Graph* graph) override;
    void draw_asse(CDCMeta* dc, CRect* plot) override;
    bool draw_scala(CDCMeta* dc, G_graphText& text, DWORD colour, CRect* plot, CRect* outer, G_Graph* graph,
                    bool sideHasGraphs) override;
    int scalePoint(double v) override;
};

class GRAPH_EXPORT G_AsseY : public G_Asse
{
public:
    G_AsseY(const G_AsseY& other) = default;
    G_AsseY& operator=(const G_AsseY& other) = default;
    ~G_AsseY() override;

protected:
    friend class G_Graph;
    friend class G_Curve;
    friend class G_Obj;
    friend class G_Chart;
    G_AsseY() : G_Asse(false) {}

    void riserva_spazio_assi(CDCMeta* dc, CFontEx& font, CRect* margins, G_Graph* graph, bool sideHasGraphs) override;
    int calcola_max_tacche(CDCMeta* dc, CFontEx& font, CRect* plot, G_Graph* graph) override;
    void draw_asse(CDCMeta* dc, CRect* plot) override;
    bool draw_scala(CDCMeta* dc, G_graphText& text, DWORD colour, CRect* plot, CRect* outer, G_Graph* graph,
                    bool sideHasGraphs) override;
    int scalePoint(double v) override;
};
