/*
 * Works out the step, tick count and pixel scale of a graph axis, then draws its line, ticks,
 * labels, grid and title. The stages pass data through shared members, so their order matters:
 * calcola_max_tacche stores the axis length and returns how many ticks fit,
 * aggiusta_passo_e_limiti turns that and the limits into step and count, setta_largh_scala derives
 * pixels per tick and per unit, and scalePoint maps values with them. Draw runs draw_asse before
 * draw_scala because the tick walk starts from the origin that draw_asse sets. The X and Y classes
 * differ in direction, margins and the tick walk.
 */
#include "graph/g_Asse.h"

#include <algorithm>
#include <cmath>
#include <cwchar>

#include "g_engine_p.h"
#include "graph/cdcmeta.h"
#include "graph/g_Graph.h"
#include "platform/multires.h"
#include "platform/textutil.h"

namespace {

// Uses the magnitude of e only; scaled and NiceFloor choose between multiplying and dividing.
// Beyond 308 the product overflows to infinity.
double pow10i(int e)
{
    double p = 1;
    for (int i = 0; i < std::abs(e); ++i) p *= 10;
    return p;
}

// m x 10^e with the negative powers divided, so that 0.1, 0.2, 0.5 come out as written.
double scaled(double m, int e)
{
    return e >= 0 ? m * pow10i(e) : m / pow10i(-e);
}

// A quotient like 2.9999999999999996 from 0.3 / 0.1 must count as 3.
double snap(double q)
{
    // Callers apply ceil or trunc next, and a tiny error would cost them a whole unit:
    // trunc(2.9999999999999996) is 2. The tolerance is relative for quotients above 1 and absolute
    // below.
    const double r = std::round(q);
    return std::fabs(q - r) < 1e-9 * std::max(1.0, std::fabs(q)) ? r : q;
}

} // namespace

// Gives the power of ten of the leading digit: 999 gives 2, 0.05 gives -2. Zero and non-finite
// values give 0.
int Decade(double x)
{
    const double a = std::fabs(x);
    if (a == 0 || !std::isfinite(a)) return 0;
    // The correction that follows stops at 308: the next power is infinite, and so may be the
    // product it is compared with, which would let the exponent reach 309.
    int e = int(std::floor(std::log10(a)));
    // log10 may land a hair below an exact power of ten.
    if (e < 308 && scaled(1, e + 1) <= a * (1 + 1e-12)) ++e;
    return e;
}

// Rounds towards minus infinity to 1, 2, 5 or 10 times a power of ten, so 37 becomes 20 and -23
// becomes -50. Zero, infinities and NaN come back as they are.
double NiceFloor(double x)
{
    if (x == 0 || !std::isfinite(x)) return x == 0 ? 0 : x;
    const double a = std::fabs(x);
    const int e = Decade(a);
    const double q = snap(e >= 0 ? a / pow10i(e) : a * pow10i(-e));
    int m;
    // Rounding a negative number down means rounding its magnitude up: for -23 the quotient 2.3
    // has ceiling 3, which takes 5 and gives -50. A quotient of exactly 1 takes 2, so -10 gives
    // -20.
    if (x < 0) {
        const double k = std::ceil(q);
        m = k < 3 ? 2 : (k <= 5 ? 5 : 10);
        return -scaled(m, e);
    }
    // A leading 1 drops to zero in the units and tens, so 15 gives 0, while 150 gives 100 and 0.15
    // gives 0.1. Ten occurs when snap lifts a quotient lying just below it.
    const double k = std::trunc(q);
    if (k < 2) m = (e == 0 || e == 1) ? 0 : 1;
    else if (k <= 4) m = 2;
    else if (k <= 9) m = 5;
    else m = 10;
    return scaled(m, e);
}

// Mirrors NiceFloor, so a positive x goes through its negative branch: 9.7 becomes 10, and 10
// becomes 20.
double NiceCeil(double x)
{
    return -NiceFloor(-x);
}

// Chooses a step whose count does not exceed maxTicks or kMaxTacche. A user step of 0 asks for a
// computed one; a logarithmic scale replaces the user's step in any case. It changes no axis, so
// aggiusta_passo_e_limiti has to store the result.
G_Asse::Passo G_Asse::CalcolaPasso(formatoAsse fmt, bool logarithmic, double userStep, double min, double max,
                                   int maxTicks)
{
    Passo r;
    double range = max - min;
    double step = userStep;
    int n = std::min(maxTicks, kMaxTacche);
    if ((step == 0 || logarithmic) && n > 0) {
        switch (fmt) {
        case FA_NUMBER:
        case FA_CUSTOM:
            if (!logarithmic) {
                // For 0 to 12 with room for 5 ticks, 2.4 rounds up to a step of 5, and the count
                // below becomes ceil(12 / 5) = 3.
                step = NiceCeil(range / n);
            } else {
                // With a maximum of 5000 and 10 ticks, e is 3 and the decade of 0.3 is -1, so the
                // step is 0.1 and the range 1000. The count is then the decade of 1000 / 0.1,
                // which is 4.
                const int e = Decade(max);
                step = scaled(1, Decade(double(e) / n));
                range = scaled(1, e);
            }
            break;
        case FA_DATE:
            step = range / n;
            if (step == 0) step = 1.0;
            break;
        case FA_TIME:
            // Rounds up to a multiple of 15: a range of 3600 over 7 ticks gives 514.3, which
            // becomes 525.
            step = std::ceil((range / n) / 15) * 15;
            break;
        }
    }
    // The difference of two huge limits can overflow to infinity; a step of 0 then marks the scale
    // as unusable.
    if (!std::isfinite(step)) step = 0;
    if (step != 0 && n > 0) {
        auto count = [&] {
            return logarithmic ? double(Decade(range / step)) : std::ceil(snap((max - min) / step));
        };
        // Doubling keeps a user step's multiples while thinning the ticks: a step of 5 over a
        // range of 100 with room for 8 counts 20, then 10, then 5, and ends at 20. The finite test
        // ends the loop if the step overflows.
        double c = count();
        while (c > n && std::isfinite(step)) {
            step *= 2;
            c = count();
        }
        // A reversed range counts no steps (and a count below zero is no int to convert).
        n = std::isfinite(c) && c >= 0 ? int(c) : 0;
    }
    r.step = std::isfinite(step) ? step : 0;
    r.count = n;
    // Both tests are needed: with a step of 0 the count keeps the number of ticks that would fit.
    r.ok = n >= 1 && r.step != 0;
    return r;
}

G_Asse::G_Asse(bool isX) : m_bIsX(isX)
{
    Range(0, 0, 0);
    Grid(false);
    Autoscale(true, true);
    Format(nullptr, FA_NUMBER, 5, 0, TS_EXTERNAL, false, false);
}

G_Asse::~G_Asse() = default;
G_AsseX::~G_AsseX() = default;
G_AsseY::~G_AsseY() = default;

// Copies the computed layout (step, count, tick width, pixel scale) along with the settings, so
// the target scales points like the source without a new layout. A field added to the class has to
// be listed here to be copied.
G_Asse& G_Asse::operator=(const G_Asse& other)
{
    if (this != &other) {
        m_bFixedTacca = other.m_bFixedTacca;
        m_origin = other.m_origin;
        m_len = other.m_len;
        m_tipoScala = other.m_tipoScala;
        m_bUpRight = other.m_bUpRight;
        m_digits = other.m_digits;
        m_decimals = other.m_decimals;
        m_min = other.m_min;
        m_max = other.m_max;
        m_userStep = other.m_userStep;
        m_step = other.m_step;
        m_nTacche = other.m_nTacche;
        m_larghTacca = other.m_larghTacca;
        m_title = other.m_title;
        m_lastLabel = other.m_lastLabel;
        m_formato = other.m_formato;
        m_zeroGrafico = other.m_zeroGrafico;
        m_bAutoMin = other.m_bAutoMin;
        m_bAutoMax = other.m_bAutoMax;
        m_bGrid = other.m_bGrid;
        m_bIsX = other.m_bIsX;
        m_bLogar = other.m_bLogar;
        m_pixPerUnit = other.m_pixPerUnit;
        m_logBasso = other.m_logBasso;
        m_bEtichetteFedeli = other.m_bEtichetteFedeli;
    }
    return *this;
}

void G_Asse::Range(double min, double max, double step)
{
    // A fixed end must be a number: a NaN or infinity would poison every tick and pixel.
    m_min = std::isfinite(min) ? min : 0;
    m_max = std::isfinite(max) ? max : 0;
    // The sign is dropped because a negative step would make the tick count negative, which
    // CalcolaPasso turns into no ticks at all. Zero leaves the step to be computed.
    m_userStep = std::isfinite(step) ? std::fabs(step) : 0;
}

void G_Asse::Autoscale(bool min, bool max)
{
    m_bAutoMin = min;
    m_bAutoMax = max;
}

void G_Asse::Format(const wchar_t* title, formatoAsse fmt, int digits, int decimals, tipoScala style, bool upRight,
                    bool logarithmic)
{
    m_title = title ? title : L"";
    // A format outside the enumeration would match no case in the switches that compute steps and
    // labels, so it falls back to numbers; the scale style below is treated likewise.
    m_formato = fmt >= FA_NUMBER && fmt <= FA_CUSTOM ? fmt : FA_NUMBER;
    m_digits = digits;
    m_decimals = decimals;
    m_tipoScala = style >= TS_INTERNAL && style <= TS_LABELS_ONLY ? style : TS_EXTERNAL;
    m_bUpRight = upRight;
    m_bLogar = logarithmic;
}

// Recomputes the width first, since step, count or length may have changed since the last call. A
// negative fixed width is reported as 0.
int G_Asse::LarghTacca()
{
    setta_largh_scala();
    return m_larghTacca > 0 ? m_larghTacca : 0;
}

// Once a width is set here, setta_largh_scala stops dividing the axis length by the tick count.
void G_Asse::LarghTacca(int width)
{
    // Tick positions are sums of widths: keep them within the pixel range.
    m_larghTacca = std::min(width, int(kPixelLimit));
    m_bFixedTacca = true;
}

double G_Asse::Range() const
{
    return std::fabs(m_max - m_min);
}

// With a rectangle it stores the extent along this axis; with null it just reports the stored
// length.
int G_Asse::Len(CRect* r)
{
    if (r) m_len = m_bIsX ? r->Width() : r->Height();
    return m_len;
}

// Stores step, limits and count even when it returns false, so a failed scale replaces the former
// one. For a logarithmic maximum of 5000 with 4 decades, m_logBasso is 3 - 4 = -1 and the scale
// starts at 0.1.
bool G_Asse::aggiusta_passo_e_limiti(double min, double max, int maxTicks)
{
    const Passo p = CalcolaPasso(m_formato, m_bLogar, m_userStep, min, max, maxTicks);
    m_step = p.step;
    m_min = min;
    m_max = max;
    m_nTacche = p.count;
    // The scale's top is the decade of the maximum (the rounded range ends on one), and the
    // count says how many decades it shows below it.
    m_logBasso = m_bLogar ? Decade(max) - p.count : 0;
    return p.ok;
}

bool G_Asse::setta_largh_scala()
{
    // Integer division drops the remainder: 400 pixels over 7 ticks give 57 each, and the scale
    // ends at 399. Deriving the pixels per unit from this rounded width keeps points aligned with
    // ticks.
    if (!m_bFixedTacca) {
        if (m_step == 0) m_larghTacca = 0;
        else m_larghTacca = (m_len > 0 && m_nTacche > 0) ? m_len / m_nTacche : 0;
    }
    // A logarithmic scale counts its units in decades, one per tick.
    m_pixPerUnit = m_step == 0 ? 0 : (m_bLogar ? double(m_larghTacca) : m_larghTacca / m_step);
    return m_larghTacca > 0;
}

// True for the styles whose labels lie outside the plot and therefore need margin space for their
// text.
bool G_Asse::scalaEsterna() const
{
    return m_tipoScala == TS_EXTERNAL || m_tipoScala == TS_CROSS_OUT || m_tipoScala == TS_LABELS_ONLY;
}

namespace {
// Zero and negative values have no logarithm and are placed as if they were 1.
double logOf(double x)
{
    return x > 0 ? std::log10(x) : 0.0;
}
} // namespace

// Returns the distance from the origin in pixels; the X and Y overrides add or subtract it. With
// m_logBasso -1 and 60 pixels per decade, 100 lies at (2 + 1) * 60 = 180.
int G_Asse::scalePoint(double v)
{
    if (!m_bLogar) return offset_lineare(v);
    double s = (logOf(v) - m_logBasso) * m_pixPerUnit;
    // A NaN would slip through the clamp below, and converting one to int is undefined.
    if (!(s == s)) s = 0;
    // Nothing of a logarithmic scale lies outside its decades: the ends are where the ticks end.
    const double top = double(std::clamp<long long>(static_cast<long long>(m_larghTacca) * m_nTacche, 0, kPixelLimit));
    s = std::clamp(s, 0.0, top);
    return int(s);
}

double G_Asse::valore_iniziale() const
{
    // The logarithmic scale starts at its lowest decade, which may differ from the minimum that
    // was set.
    return m_bLogar ? scaled(1, m_logBasso) : m_min;
}

bool G_Asse::sotto_scala(double v) const
{
    return m_bLogar && logOf(v) < m_logBasso;
}

int G_AsseX::scalePoint(double v)
{
    return m_origin + G_Asse::scalePoint(v);
}

// Device y grows downwards, so larger values subtract from the origin at the plot's bottom.
int G_AsseY::scalePoint(double v)
{
    return m_origin - G_Asse::scalePoint(v);
}

// The linear walk depends on v, the logarithmic one on k alone. There the call returns the value
// for the current k and then moves k, so the first call yields the lowest tick. With step 0.1 and
// m_logBasso -1, k runs 1, 0, -1 and the values 0.1, 1, 10.
double G_Asse::get_next_value(double v, int& k) const
{
    if (!m_bLogar) return v + m_step;
    // k runs from 1 up for steps from 1, down for smaller ones; the value is |k - 1| decades
    // above the scale's lowest, which is step^k itself for the steps 0.1 and 10.  Written as
    // a power of ten so that 0.1 or 1000 label exactly as they read.
    const double value = scaled(1, m_logBasso + std::abs(k - 1));
    k += m_step >= 1 ? 1 : -1;
    return value;
}

CString G_Asse::label_of(double v, G_Graph* graph) const
{
    CString label;
    switch (m_formato) {
    case FA_NUMBER:
        utlDtoa(label, v, m_digits, m_decimals, 0);
        break;
    case FA_DATE:
        // The clamp keeps the value within what a long can hold; a non-finite value leaves the
        // label empty.
        if (std::isfinite(v)) label = CIntl::FormatDate(Intl(), long(std::clamp(v, -1e9, 1e9)));
        break;
    case FA_TIME:
        if (std::isfinite(v)) label = CIntl::FormatTime(Intl(), long(std::clamp(v, -1e9, 1e9)), m_digits);
        break;
    case FA_CUSTOM:
        if (graph) graph->GetAxisValue(label, v, m_bIsX, false);
        break;
    }
    return label;
}

// Reports whether the text differs from the previous one, so coarse formats don't repeat a label
// on neighbouring ticks. Custom labels count as new even when equal. The walk must clear
// m_lastLabel first, or its first label could be suppressed by the last drawing.
bool G_Asse::dtoa(CString& label, double v, G_Graph* graph)
{
    label = label_of(v, graph);
    const bool fresh = m_formato == FA_CUSTOM || label != m_lastLabel;
    m_lastLabel = label;
    return fresh;
}

// Tells whether the label, read back as a number, gives the tick's value. Text without a leading
// number fails because parsing stops at its start.
bool G_Asse::legge_valore(const CString& text, double v) const
{
    wchar_t* end = nullptr;
    const double shown = std::wcstod(text.c_str(), &end);
    // A millionth of a step: far above the rounding the tick walk adds up (some 1e-13 of a
    // value over hundreds of ticks), far below a pixel (a step is at most the axis length).
    return end != text.c_str() && std::fabs(shown - v) <= 1e-6 * std::fabs(m_step);
}

// Selects between the repeat rule and the read-back rule for the coming walk, so step, minimum and
// count must be set already. If the step itself reads back correctly, or no tick does, the repeat
// rule stays and the scale still gets labels.
void G_Asse::scegli_regola_etichette(G_Graph* graph)
{
    m_bEtichetteFedeli = false;
    if (m_formato != FA_NUMBER || m_bLogar || m_step == 0) return;
    CString text;
    utlDtoa(text, m_step, m_digits, m_decimals, 0);
    if (legge_valore(text, m_step)) return;
    // The repeat rule would put "1" at the tick of 0.6 when the step is 0.2: label the ticks
    // that are what their label says, as long as the scale has one (the walk is the drawing's).
    double v = m_min;
    for (int k = 0; k <= m_nTacche; ++k, v += m_step) {
        if (legge_valore(label_of(v, graph), v)) {
            m_bEtichetteFedeli = true;
            return;
        }
    }
}

// dtoa runs under both rules because it fills the label. When this returns false, draw_scala omits
// the tick and its grid line as well as the text.
bool G_Asse::etichetta_tacca(CString& label, double v, G_Graph* graph)
{
    const bool fresh = dtoa(label, v, graph);
    return m_bEtichetteFedeli ? legge_valore(label, v) : fresh;
}

// Gives a sample label for measuring before real values are placed. Numbers return empty text, and
// their width is estimated from the digit counts instead.
CString G_Asse::testo_campione(G_Graph* graph)
{
    CString text;
    switch (m_formato) {
    case FA_NUMBER:
        break;
    case FA_DATE:
        text = CIntl::FormatDate(Intl(), 2438669);
        break;
    case FA_TIME:
        text = CIntl::FormatTime(Intl(), 39599, m_digits);
        break;
    case FA_CUSTOM:
        if (graph) graph->GetAxisValue(text, 0.0, m_bIsX, true);
        break;
    }
    return text;
}

// Counts digits, point, decimals and a minus sign: 5 digits with 2 decimals and a negative minimum
// give 5 + 3 + 1 = 9. The sum is done in long long so that extreme format values can't overflow
// it.
int G_Asse::get_label_length(G_Graph* graph)
{
    // Every label shows at least one character, whatever digit counts the format was given.
    long long n;
    if (m_formato == FA_NUMBER) n = 0LL + m_digits + (m_decimals > 0 ? 0LL + m_decimals + 1 : 0) + (m_min < 0 ? 1 : 0);
    else n = testo_campione(graph).GetLength();
    return int(std::clamp<long long>(n, 1, kMaxLabelChars));
}

// Takes the larger of an estimate from the average character width and the measured sample.
// Without a device or sample the estimate stands alone.
int G_Asse::spazio_etichetta(CDCMeta* dc, CFontEx& font, G_Graph* graph, int len)
{
    long long w = 0LL + font.Metrics().tmAveCharWidth * std::clamp(len, 0, kMaxLabelChars);
    const CString sample = testo_campione(graph);
    if (dc && !sample.IsEmpty()) w = std::max<long long>(w, dc->GetTextExtent(sample).cx);
    return int(std::clamp<long long>(w, 0, kPixelLimit));
}

// ---- drawing ----

namespace {

// Tick width times tick count, kept within the pixel range.
int span(int tick, int count)
{
    return int(std::clamp<long long>(static_cast<long long>(tick) * count, -kPixelLimit, kPixelLimit));
}

// Space needed outside the plot for line, tick and gap, without the label text, which the callers
// add. The lengths are unscaled; the X axis scales them afterwards, as disegna_tacca does.
int baseNeed(G_Asse::tipoScala style, bool isX, bool upRight)
{
    const int P = gset::pennaAssi(), L = gset::lunghezzaTacca(), D = gset::distanzaTaccaValore();
    switch (style) {
    case G_Asse::TS_INTERNAL:
        return isX ? (upRight ? P / 2 : 1) : P;
    case G_Asse::TS_EXTERNAL:
    case G_Asse::TS_LABELS_ONLY:
        return L + D + P;
    case G_Asse::TS_CROSS_IN:
        return L / 2 + P;
    case G_Asse::TS_CROSS_OUT:
        return L / 2 + D + P;
    }
    return 0;
}

} // namespace

void G_Asse::mostra_valore(CDCMeta* dc, int x, int y, const wchar_t* text)
{
    dc->TextOut(x, y, CString(text));
}

// Skips text that can't touch the clip box, so a partial repaint doesn't output every label. The
// callers still count a skipped label as drawn, so the result doesn't depend on the clip.
void G_Asse::scrivi_etichetta(CDCMeta* dc, const CRect& clip, const CFontEx& font, int x, int y,
                              const CString& text)
{
    const TEXTMETRICW& tm = font.Metrics();
    // Wider than the text whatever its alignment: every character at the widest.
    const long long w = (0LL + text.GetLength()) * std::max<LONG>(tm.tmMaxCharWidth, 1);
    const long long h = std::max<LONG>(tm.tmHeight, 1);
    if (x + w < clip.left || x - w > clip.right || y + 2 * h < clip.top || y - 2 * h > clip.bottom) return;
    mostra_valore(dc, x, y, text.c_str());
}

// Returns true once at least one label position was accepted. The pen selected here draws both the
// axis line and the ticks.
bool G_Asse::Draw(CDCMeta* dc, G_graphText& text, DWORD colour, CRect* plot, CRect* outer, G_Graph* graph,
                  bool sideHasGraphs)
{
    CPen pen;
    pen.CreatePen(PS_SOLID, ScaleXY(dc, gset::pennaAssi()), colour);
    ScopedSelect selected(dc, &pen);
    dc->SetBkMode(TRANSPARENT);
    draw_asse(dc, plot);
    return draw_scala(dc, text, colour, plot, outer, graph, sideHasGraphs);
}

// Draws one tick with its grid line and returns the label's coordinate across the axis. It also
// sets the text alignment for that label, so the label must be written before the alignment
// changes. For a bottom X axis at 300, style TS_EXTERNAL, L 5 and D 2, the tick ends at 305 and
// the label starts at 307, aligned to its top.
int G_Asse::disegna_tacca(CDCMeta* dc, int pos, int line, CRect* plot)
{
    if (m_bGrid && m_tipoScala != TS_LABELS_ONLY) {
        CPen grid;
        CreateStylePen(grid, dc, 2, 1, gset::coloreGriglia());
        ScopedSelect selected(dc, &grid);
        // The Y tick at the origin gets no grid line, since that would run along the plot's bottom
        // edge.
        if (m_bIsX) {
            dc->MoveTo(pos, line);
            dc->LineTo(pos, m_bUpRight ? plot->bottom : plot->top);
        } else if (pos < m_origin) {
            dc->MoveTo(line, pos);
            dc->LineTo(m_bUpRight ? plot->left : plot->right, pos);
        }
    }
    int L = gset::lunghezzaTacca(), D = gset::distanzaTaccaValore();
    if (m_bIsX) {
        L = ScaleY(dc, L);
        D = ScaleY(dc, D);
    }
    // Inward points into the plotting rectangle.
    const int in = m_bIsX ? (m_bUpRight ? 1 : -1) : (m_bUpRight ? -1 : 1);
    int from = line, to = line, label = line;
    switch (m_tipoScala) {
    case TS_INTERNAL:
        to = line + in * L;
        label = line + in * (L + D);
        break;
    case TS_EXTERNAL:
        to = line - in * L;
        label = line - in * (L + D);
        break;
    case TS_CROSS_IN:
        from = line - in * (L / 2);
        to = line + in * (L / 2);
        label = line + in * (L / 2 + D);
        break;
    case TS_CROSS_OUT:
        from = line - in * (L / 2);
        to = line + in * (L / 2);
        label = line - in * (L / 2 + D);
        break;
    case TS_LABELS_ONLY:
        label = line - in * (L + D);
        break;
    }
    if (m_tipoScala != TS_LABELS_ONLY) {
        if (m_bIsX) {
            dc->MoveTo(pos, from);
            dc->LineTo(pos, to);
        } else {
            dc->MoveTo(from, pos);
            dc->LineTo(to, pos);
        }
    }
    // The text grows away from the axis line, whichever side the label is on. Y labels hang from
    // their top, which is why draw_scala raises them by half a text height.
    if (m_bIsX) dc->SetTextAlign(TA_CENTER | (label > line ? TA_TOP : TA_BOTTOM));
    else dc->SetTextAlign((label > line ? TA_LEFT : TA_RIGHT) | TA_TOP);
    return label;
}

// The margin is only ever raised, so the axes of several graphs can share it and the most
// demanding one decides.
void G_AsseX::riserva_spazio_assi(CDCMeta* dc, CFontEx& font, CRect* margins, G_Graph* graph, bool)
{
    int need = ScaleY(dc, baseNeed(m_tipoScala, true, m_bUpRight));
    if (scalaEsterna()) need += font.Metrics().tmHeight;
    if (graph) need = std::max(need, graph->MinimaLarghIstogramma(true));
    int& side = m_bUpRight ? margins->top : margins->bottom;
    side = std::max(side, need);
}

void G_AsseY::riserva_spazio_assi(CDCMeta* dc, CFontEx& font, CRect* margins, G_Graph* graph, bool sideHasGraphs)
{
    int need = baseNeed(m_tipoScala, false, m_bUpRight);
    if (scalaEsterna()) {
        int len = get_label_length(graph);
        // Without other graphs on this side the title stands above the label column with the
        // labels' alignment, so its length must fit in the same width.
        if (!sideHasGraphs) len = std::max(len, m_title.GetLength());
        need += spazio_etichetta(dc, font, graph, len);
    }
    // The title is written above the top of the axis, and the top label rises half a line over it.
    margins->top = std::max<int>(margins->top, font.Metrics().tmHeight);
    if (graph) need = std::max(need, graph->MinimaLarghIstogramma(false));
    int& side = m_bUpRight ? margins->right : margins->left;
    side = std::max(side, need);
}

// Divides the length by one label plus the minimum gap: 600 pixels with a label of 50 and a gap of
// 10 hold 10 ticks. Storing the length through Len is a needed side effect, as tick width and axis
// line use it later.
int G_AsseX::calcola_max_tacche(CDCMeta* dc, CFontEx& font, CRect* plot, G_Graph* graph)
{
    Len(plot);
    long long per = 0LL + spazio_etichetta(dc, font, graph, get_label_length(graph)) +
                    ScaleX(dc, gset::distanzaMinimaTacche());
    per = std::max<long long>(per, ScaleX(dc, gset::pennaAssi()));
    return per < 1 ? 0 : int(std::min<long long>(m_len / per, kMaxTacche));
}

// Labels are stacked here, so one text height per tick is enough.
int G_AsseY::calcola_max_tacche(CDCMeta*, CFontEx& font, CRect* plot, G_Graph*)
{
    Len(plot);
    const int per = font.Metrics().tmHeight;
    return per < 1 ? 0 : std::min(m_len / per, kMaxTacche);
}

void G_AsseX::draw_asse(CDCMeta* dc, CRect* plot)
{
    m_origin = plot->left;
    m_zeroGrafico = m_bUpRight ? plot->top : plot->bottom;
    if (m_tipoScala != TS_LABELS_ONLY) {
        dc->MoveTo(m_origin, m_zeroGrafico);
        dc->LineTo(m_origin + m_len, m_zeroGrafico);
    }
}

void G_AsseY::draw_asse(CDCMeta* dc, CRect* plot)
{
    m_origin = plot->bottom;
    m_zeroGrafico = m_bUpRight ? plot->right : plot->left;
    if (m_tipoScala != TS_LABELS_ONLY) {
        dc->MoveTo(m_zeroGrafico, m_origin);
        dc->LineTo(m_zeroGrafico, m_origin - m_len);
    }
}

bool G_AsseX::draw_scala(CDCMeta* dc, G_graphText& text, DWORD colour, CRect* plot, CRect* outer, G_Graph* graph,
                         bool)
{
    // A positive tick width is also what makes the walk below advance and end.
    if (!setta_largh_scala()) return false;
    scegli_regola_etichette(graph);
    CFontEx font(dc, text);
    FontSelection selected(dc, font, colour);
    const int titleW = m_title.IsEmpty() ? 0 : dc->GetTextExtent(m_title).cx;
    const int total = span(m_larghTacca, m_nTacche);
    const int line = m_bUpRight ? plot->top : plot->bottom;
    const int halfLabel = dc->GetTextExtent(label_of(0, graph)).cx / 2;
    // An internal title shares the label row at the left end, so labels start beyond it.
    const int firstLabel = m_tipoScala == TS_INTERNAL ? m_origin + 2 * titleW + ScaleX(dc, 2) : m_origin;
    CRect clip;
    dc->GetClipBox(&clip);

    int x = m_origin, k = 1, lastCoord = line;
    // A logarithmic scale's first tick is the first value of its walk, not the minimum.
    double v = m_bLogar ? get_next_value(m_min, k) : m_min;
    bool drawn = false;
    m_lastLabel.Empty();
    CString label;
    for (;;) {
        // The title's width is kept free at the right end. Until a label is drawn the limit is
        // half a label wider, giving a short axis a better chance of one. With origin 50, total
        // 400, title 60 and half label 15, ticks may reach 390 at first and 375 afterwards.
        const int limit = m_origin + total + (drawn ? 0 : halfLabel);
        if (limit - titleW < x + halfLabel) break;
        if (etichetta_tacca(label, v, graph)) {
            lastCoord = disegna_tacca(dc, x, line, plot);
            if (x >= firstLabel && outer->left < x - halfLabel) {
                scrivi_etichetta(dc, clip, font, x, lastCoord, label);
                drawn = true;
            }
        }
        v = get_next_value(v, k);
        x += m_larghTacca;
    }
    // Row and vertical alignment come from the last tick drawn, so the title lines up with the
    // labels; without a label there is no row to use.
    if (drawn && !m_title.IsEmpty()) {
        const int tx = m_tipoScala == TS_INTERNAL ? m_origin + ScaleX(dc, 2) : m_origin + m_len - titleW;
        dc->SetTextAlign(TA_LEFT | (dc->GetTextAlign() & (TA_TOP | TA_BOTTOM | TA_BASELINE)));
        dc->TextOut(tx, lastCoord, m_title);
    }
    return drawn;
}

// Walks upwards from the origin, including the tick at the far end, so a full scale has one tick
// more than m_nTacche. The title goes beside the axis, at the outer edge or above the labels,
// depending on style and neighbours.
bool G_AsseY::draw_scala(CDCMeta* dc, G_graphText& text, DWORD colour, CRect* plot, CRect* outer, G_Graph* graph,
                         bool sideHasGraphs)
{
    if (!setta_largh_scala()) return false;
    scegli_regola_etichette(graph);
    const int total = span(m_larghTacca, m_nTacche);
    const bool vertTitle = !scalaEsterna() && m_bUpRight;
    CFontEx font(dc, text);
    CFontEx rotated;
    if (vertTitle) rotated.Create(dc, text.GetFace().c_str(), text.GetSize(), text.GetAttr() | GTXT_VERT90);
    FontSelection selected(dc, font, colour);
    const int th = font.Metrics().tmHeight;
    CRect clip;
    dc->GetClipBox(&clip);
    // The rotated title runs up the axis from its origin: the labels start above its length,
    // not above its text height, or the lowest of them would be written over it.
    const int titleH = vertTitle && !m_title.IsEmpty() ? dc->GetTextExtent(m_title).cx : 0;
    const int x = m_bUpRight ? plot->right : plot->left;
    // A title longer than the axis still leaves the top tick its label: without any label the
    // graph would draw no curves.
    const int lowest = vertTitle ? std::max(m_origin - titleH - ScaleY(dc, 1), m_origin - total) : m_origin;

    int y = m_origin, k = 1, lastCoord = x;
    double v = m_bLogar ? get_next_value(m_min, k) : m_min;
    bool drawn = false;
    m_lastLabel.Empty();
    CString label;
    while (y >= m_origin - total) {
        // The position is tested first so that ticks hidden by the rotated title don't touch
        // m_lastLabel; the first visible tick is then compared with no earlier label.
        if (y <= lowest && etichetta_tacca(label, v, graph)) {
            lastCoord = disegna_tacca(dc, y, x, plot);
            scrivi_etichetta(dc, clip, font, lastCoord, y - th / 2, label);
            drawn = true;
        }
        v = get_next_value(v, k);
        y -= m_larghTacca;
    }
    if (drawn && !m_title.IsEmpty()) {
        if (vertTitle) {
            {
                FontSelection up(dc, rotated, colour);
                dc->SetTextAlign(TA_LEFT | TA_BOTTOM);
                dc->TextOut(lastCoord, m_origin - ScaleY(dc, 1), m_title);
            }
            font.Select(dc);
        } else if (sideHasGraphs) {
            dc->SetTextAlign(m_bUpRight ? (TA_RIGHT | TA_BOTTOM) : (TA_LEFT | TA_BOTTOM));
            dc->TextOut(m_bUpRight ? outer->right : outer->left, m_origin - m_len, m_title);
        } else {
            // Keeps the horizontal alignment of the last label and replaces the vertical one, so
            // the title sits above the axis top.
            dc->SetTextAlign(TA_BOTTOM | (dc->GetTextAlign() & (TA_LEFT | TA_RIGHT | TA_CENTER)));
            dc->TextOut(lastCoord, m_origin - m_len, m_title);
        }
    }
    return drawn;
}
