/*
 * Measures and paints a result gauge: a title box, a row with rank, extra text and target, a bar
 * for the measured value, and equal cells naming the ranges. A paint goes through draw, where
 * GetSize builds the texts and measures them, set_draw_positions turns the size into rectangles,
 * and the draw methods fill these in. Measuring leaves the row height and cell width in members
 * that placement and hit testing reuse, so it has to come first. Fonts and pen live just for one
 * measuring or painting pass. Scaling to fit works by changing the stored settings, so draw
 * creates its fonts after measuring. SetValueFromPoint relies on the rectangles of an earlier
 * paint to turn a mouse position back into a value.
 */
#include "graph/resgauge.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cwchar>
#include <new>

#include "g_engine_p.h"
#include "graph/cdcmeta.h"
#include "graph/g_errors.h"
#include "platform/diag.h"
#include "platform/gdi/scoped.h"
#include "platform/multires.h"
#include "platform/textutil.h"
#include "gauge_settings.h"
#include "gauge_window.h"
#include "graph_strings.h"

using tellan::gdi::ScopedSelect;

namespace {

constexpr UINT kRankText = 15027;   // rank box, one integer
constexpr UINT kTargetText = 15028; // target box, one text
// RGB() leaves the top byte zero, so this value cannot be mistaken for a colour it produced.
constexpr COLORREF kNoColor = 0xFFFFFFFF;

bool has_color(int c)
{
    return c >= RANK_COLOR_RED && c <= RANK_COLOR_GREEN;
}

// Inserts arg at the first conversion of a translated text.  The translation comes from a
// language file, so it is never handed to printf: a stray conversion cannot read past the
// single argument that exists.
CString format_one(const CString& fmt, const CString& arg)
{
    CString out;
    bool done = false;
    for (size_t i = 0; i < fmt.size(); ++i) {
        if (fmt[i] != L'%') {
            out.push_back(fmt[i]);
            continue;
        }
        // A doubled percent sign is literal text and does not use up the argument.
        if (i + 1 < fmt.size() && fmt[i + 1] == L'%') {
            out.push_back(L'%');
            ++i;
            continue;
        }
        // Skips flags, width, precision and length letters, so that j stops on the conversion
        // letter. With arg "5", "Rank %3d of %d" becomes "Rank 5 of ": the second conversion is
        // dropped.
        size_t j = i + 1;
        while (j < fmt.size() && std::wcschr(L"-+ #0123456789.lhI", fmt[j])) ++j;
        // A text that ends inside a conversion, such as a lone trailing percent sign, leaves j at
        // the end and inserts nothing.
        if (j < fmt.size() && !done) out += arg;
        done = true;
        i = j;
    }
    return out;
}

// A font that could not be created counts as height 0, so the layout still works without it.
int font_height(const CFontEx* f)
{
    return f ? int(f->Metrics().tmHeight) : 0;
}

// With a null font the one already selected stays in use for measuring and drawing.
void select_font(CDC* dc, CFontEx* f)
{
    if (f) f->Select(dc);
}

// Leaves the font selected in the context as a side effect; text output that follows uses it
// unless another is selected.
CSize extent(CDC* dc, CFontEx* f, const CString& text)
{
    select_font(dc, f);
    return dc->GetTextExtent(text);
}

// Spacings and pen widths from a settings file are cut to this: beyond it the layout's sums
// would leave int, and automatic scaling would take one step per unit to come down.
constexpr int kSpacingLimit = 1 << 10;
int sane_spacing(int v)
{
    return std::clamp(v, -kSpacingLimit, kSpacingLimit);
}

// Spacing of the gauge on one device: interleave, pen and target width scaled.
struct Spacing
{
    int IX, IY, PX, PY, TX, TY, HP, HP1;
    // Reads the settings once, at construction. Code that changes them, as auto_scale does, needs
    // a new Spacing afterwards; calc_size therefore builds its own on each call.
    explicit Spacing(CDC* dc)
    {
        const ResGaugeSettings s;
        const int I = sane_spacing(s.interleave()), P = sane_spacing(s.penSize()), T = sane_spacing(s.targetWidth());
        IX = ScaleX(dc, I);
        IY = ScaleY(dc, I);
        PX = ScaleX(dc, P);
        PY = ScaleY(dc, P);
        TX = ScaleX(dc, T);
        TY = ScaleY(dc, T);
        // Half the pen rounds down, so a pen of 1 gives HP 0 and HP1 1, and a pen of 3 gives 1 for
        // both. HP1 keeps text at least one unit away from the left and top lines.
        HP = PX / 2;
        HP1 = std::max(HP, 1);
    }
};

// The client rectangle moved in by dx and dy; insets of any size stay within int.
CRect inset_client(const CRect& client, int dx, int dy)
{
    CRect r = sane_rect(client);
    r.DeflateRect(sane_coord(dx), sane_coord(dy));
    return sane_rect(r);
}

const UINT kLeftText = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
const UINT kCentredText = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;

} // namespace

CResultGauge::CResultGauge()
{
    init_vars();
}

CResultGauge::CResultGauge(const wchar_t* title, const wchar_t* unit, const wchar_t* addStatement)
{
    init_vars();
    SetTitle(title);
    SetUnimis(unit);
    SetAddStmnt(addStatement);
}

// Has no fonts or pen to release: the methods that create them call destroy_hdcObjs before they
// return.
CResultGauge::~CResultGauge() = default;

// Sets the font and pen pointers to null without deleting them, so it suits a constructor and not
// a reset of a gauge that holds these objects.
void CResultGauge::init_vars()
{
    const ResGaugeSettings s;
    m_strTitle.Empty();
    m_strUnimis.Empty();
    m_strTitleLine.Empty();
    m_strAddStmnt.Empty();
    m_nRank = 0;
    m_dValue = 0.0;
    m_dTarget = 0.0;
    m_nPrecision = 0;
    m_fntTitle = m_fntStmnt = m_fntAddStmnt = m_fntMeasured = m_fntStmntValues = nullptr;
    m_bTarget = false;
    // A width of 1 or more makes GetSize take the fixed layout, even when dynamic scaling is on.
    m_nWidth = s.predefinedWidth();
    m_bMonochrome = false;
    m_bRank = false;
    m_pPen = nullptr;
    m_strRank.Empty();
    m_strTarget.Empty();
    m_nRowHeight = 0;
    m_nStmntWidth = 0;
    m_bDynamicScale = s.dynamicScale();
    m_rcSensible[0].SetRectEmpty();
    m_rcSensible[1].SetRectEmpty();
    m_bBusy = false;
    m_stmnts.clear();
    m_rcTitle = m_rcRank = m_rcAddStmnt = m_rcBar = m_rcStmnts = m_rcStmntValues = m_rcTarget = CRect();
}

void CResultGauge::SetTitle(const wchar_t* text)
{
    m_strTitle = text ? text : L"";
}

void CResultGauge::SetUnimis(const wchar_t* text)
{
    m_strUnimis = text ? text : L"";
}

void CResultGauge::SetAddStmnt(const wchar_t* text)
{
    m_strAddStmnt = text ? text : L"";
}

// Range texts are formatted when a range is added or modified, so the precision has to be set
// before that to show in them. The measured value and the target are formatted at painting and
// follow a later change.
void CResultGauge::SetPrecision(int decimals)
{
    m_nPrecision = decimals;
}

void CResultGauge::SetValue(double value, int rank)
{
    m_dValue = value;
    m_nRank = rank;
}

double CResultGauge::GetValue(bool target) const
{
    return target ? m_dTarget : m_dValue;
}

void CResultGauge::SetTarget(double target)
{
    m_dTarget = target;
    // A target of exactly zero means that there is none. NaN compares unequal to zero and so
    // counts as a target; bar_x places it at the bar's left.
    m_bTarget = !(target == 0.0);
}

void CResultGauge::SetWidth(int width, bool dynamic)
{
    // Dynamic scaling clears the width because GetSize tests the width first. Without it, a width
    // of 0 or less gives the natural size.
    m_bDynamicScale = dynamic;
    // A width beyond any device would only overflow the layout's sums.
    m_nWidth = dynamic ? 0 : std::min(width, 1 << 20);
}

void CResultGauge::HasRank(bool on)
{
    m_bRank = on;
}

// The switch is kept behind the settings object and not in this gauge: calc_size and draw read it
// back through settings objects of their own.
void CResultGauge::HasStatementValues(bool on)
{
    ResGaugeSettings().setShowStmntValues(on);
}

// Ranges should be added in ascending order, since the first lower limit and the last upper limit
// are taken as the ends of the whole scale.
void CResultGauge::AddStatement(const wchar_t* text, double lower, double upper, rankColor color, rngString style)
{
    stmntDiv s;
    s.text = text ? text : L"";
    s.style = style;
    s.lower = lower;
    // Equal limits are widened by one to give the range a span: 5 and 5 become 5 to 6.
    s.upper = lower == upper ? upper + 1.0 : upper;
    s.color = color;
    set_rng_string(s);
    m_stmnts.push_back(std::move(s));
}

// A negative index throws, while one past the end is ignored. Limits are stored as given, without
// the widening done in AddStatement, so bar_x has to cope with a zero span.
void CResultGauge::ModifyRange(int index, double lower, double upper)
{
    if (index < 0) throw CInvalidArgException("CResultGauge::ModifyRange: negative index");
    if (size_t(index) >= m_stmnts.size()) return;
    stmntDiv& s = m_stmnts[size_t(index)];
    s.lower = lower;
    s.upper = upper;
    set_rng_string(s);
}

void CResultGauge::ResetStatements()
{
    m_stmnts.clear();
}

// Must run again whenever the limits change, because painting uses the stored text. The "greater"
// style shows just the lower limit, the "less" style just the upper one, and other styles show
// both.
void CResultGauge::set_rng_string(stmntDiv& s)
{
    CString lo, up;
    utlDtoa(lo, s.lower, -1, m_nPrecision);
    utlDtoa(up, s.upper, -1, m_nPrecision);
    switch (s.style) {
    case RNG_STRING_GREATER: s.rngText = L"> " + lo; break;
    case RNG_STRING_LESS: s.rngText = L"< " + up; break;
    default: s.rngText = lo + L" - " + up; break;
    }
}

// Has to run before measuring, since box widths come from these texts, and again after the target
// changes. The title "Speed" with the unit "km/h" gives "Speed (km/h)"; a unit without a title
// stands alone, without brackets.
void CResultGauge::crea_stringhe()
{
    if (!m_strTitle.IsEmpty() && !m_strUnimis.IsEmpty())
        m_strTitleLine = m_strTitle + L" (" + m_strUnimis + L")";
    else if (!m_strUnimis.IsEmpty())
        m_strTitleLine = m_strUnimis;
    else
        m_strTitleLine = m_strTitle;

    // A host that set no language still gets the texts of the process's default one.
    if (!MultiRes().IsLanguageSet()) MultiRes().SetDLSLanguage(graphResModule(), 0, 0);
    CMultiResHelper res(RES_LANGUAGE, nullptr, false);
    CString fmt;
    if (m_bRank) {
        LoadResString(kRankText, fmt);
        m_strRank = format_one(fmt, CString(std::to_wstring(m_nRank)));
    } else {
        // An empty rank text is also a signal: row_collapsed tests it, and set_draw_positions
        // gives the rank box no width.
        m_strRank.Empty();
    }
    CString target;
    utlDtoa(target, m_dTarget, -1, m_nPrecision);
    LoadResString(kTargetText, fmt);
    m_strTarget = format_one(fmt, target);
}

// In monochrome this returns black even for a range without a colour, so callers ask has_color
// first. That check also keeps kNoColor from reaching a brush, a pen or the text colour.
COLORREF CResultGauge::get_color(int color) const
{
    if (m_bMonochrome) return RGB(0, 0, 0);
    switch (color) {
    case RANK_COLOR_RED: return RGB(255, 0, 0);
    case RANK_COLOR_ORANGE: return RGB(255, 127, 0);
    case RANK_COLOR_TAN: return RGB(227, 169, 117);
    case RANK_COLOR_GREEN: return RGB(0, 127, 0);
    default: return kNoColor;
    }
}

// Upper limits belong to their range: with 0-10, 10-20 and 20-30, the value 10 gives index 0 and
// 10.5 gives 1. An empty list also gives 0, so a caller must know there are ranges before it uses
// the result as an index.
int CResultGauge::get_statement_ptr(double v) const
{
    const int n = int(m_stmnts.size());
    if (n == 0) return 0;
    // Written as a negated "less than" so that NaN, like values at or above the top, picks the
    // last range.
    if (!(v < m_stmnts.back().upper)) return n - 1;
    if (v <= m_stmnts.front().lower) return 0;
    for (int i = 0; i < n; ++i)
        if (m_stmnts[size_t(i)].upper >= v) return i;
    return n - 1;
}

// Maps a value to an x position, each range taking one cell whatever its span. With the bar's left
// at 100, cells of 50 and ranges 0-10 and 10-20, the value 15 lies in range 1 at 100 + 50 + 50 * 5
// / 10 = 175. The range index is set on all paths because draw_target uses it to pick a colour.
int CResultGauge::bar_x(double v, int& range) const
{
    range = 0;
    if (m_stmnts.empty()) return m_rcBar.left;
    // Values above the scale fill the bar to its right edge, which can lie beyond the last cell
    // when the title or a fixed width makes the gauge wider than its cells.
    if (v > m_stmnts.back().upper) {
        range = int(m_stmnts.size()) - 1;
        return m_rcBar.right;
    }
    if (v >= m_stmnts.front().lower && v <= m_stmnts.back().upper) {
        range = get_statement_ptr(v);
        const stmntDiv& s = m_stmnts[size_t(range)];
        double x = double(m_rcBar.left) + double(range) * m_nStmntWidth;
        const double span = s.upper - s.lower;
        const double part = span != 0.0 ? m_nStmntWidth * (v - s.lower) / span : 0.0;
        if (std::isfinite(part)) x += std::trunc(part); // unbounded ranges give no part
        // A value in a gap between ranges, or in ranges out of order, can land far outside
        // the segments; the end stays between the bar's left and the last segment's right.
        const double right = std::max({double(m_rcBar.left), double(m_rcBar.right),
                                       double(m_rcBar.left) + double(m_stmnts.size()) * m_nStmntWidth});
        return int(std::clamp(x, double(m_rcBar.left), right));
    }
    return m_rcBar.left; // below the first range, or not a number
}

// True when the row under the title has nothing to show. It reads the rank text, so it is valid
// only after crea_stringhe.
bool CResultGauge::row_collapsed() const
{
    return m_strRank.IsEmpty() && !m_bTarget && m_strAddStmnt.IsEmpty();
}

void CResultGauge::create_hdcObjs(CDC* dc)
{
    const ResGaugeSettings s;
    struct Spec
    {
        // A reference to the member pointer itself, so that the loop below fills in the gauge's
        // own fonts.
        CFontEx*& font;
        const char* name;
        ResGaugeSettings::Font which;
        DWORD attr;
    };
    const Spec specs[] = {
        {m_fntTitle, "m_fntTitle", ResGaugeSettings::Title, GTXT_BOLD},
        {m_fntStmnt, "m_fntStmnt", ResGaugeSettings::Text, 0},
        {m_fntAddStmnt, "m_fntAddStmnt", ResGaugeSettings::Text, GTXT_BOLD},
        {m_fntMeasured, "m_fntMeasured", ResGaugeSettings::Measured, GTXT_BOLD},
        {m_fntStmntValues, "m_fntStmntValues", ResGaugeSettings::StmntValues, 0},
    };
    for (const Spec& sp : specs) {
        // Deleting the old font first lets this method run repeatedly without leaking; a null
        // pointer is harmless here.
        delete sp.font;
        sp.font = new (std::nothrow) CFontEx;
        if (!sp.font) {
            criticalMemoryError(sp.name, "resgauge", __LINE__);
            continue;
        }
        // A font the system cannot make leaves the selected one in use.
        if (!sp.font->Create(dc, s.face(sp.which).c_str(), s.size(sp.which), sp.attr)) {
            delete sp.font;
            sp.font = nullptr;
        }
    }
    delete m_pPen;
    m_pPen = new (std::nothrow) CPen;
    if (!m_pPen) {
        criticalMemoryError("m_pPen", "resgauge", __LINE__);
        return;
    }
    // The pen is created but not selected; draw does that. Its width goes through the same limit
    // as the layout's, so lines match the room reserved for them.
    m_pPen->CreatePen(PS_SOLID, ScaleXY(dc, sane_spacing(s.penSize())), s.borderColor());
}

// Needs the context the objects were used with: a GDI object should be selected out of it before
// it is deleted. The stock pen takes the place of the gauge's pen for that reason.
void CResultGauge::destroy_hdcObjs(CDC* dc)
{
    for (CFontEx** f : {&m_fntTitle, &m_fntStmnt, &m_fntAddStmnt, &m_fntMeasured, &m_fntStmntValues}) {
        if (*f) (*f)->Deselect(dc);
        delete *f;
        *f = nullptr;
    }
    dc->SelectStockObject(BLACK_PEN);
    delete m_pPen;
    m_pPen = nullptr;
}

// Finds the smallest size that holds all texts, and stores the row height and cell width for later
// use. The texts and fonts must already exist. A title 100 wide with a spacing of 4 and a pen of 1
// needs 100 + 2 * 4 + 2 * 1 = 110.
CSize CResultGauge::calc_size(CDC* dc)
{
    const Spacing sp(dc);
    const CSize E = extent(dc, m_fntTitle, m_strTitleLine);
    const int TW = E.cx + 2 * sp.IX + 2 * sp.PX;
    const int TH = E.cy + 2 * sp.IY + 2 * sp.PY;

    const CSize A = m_strAddStmnt.IsEmpty() ? CSize() : extent(dc, m_fntAddStmnt, m_strAddStmnt);
    const int AW = A.cx + 2 * sp.IX + sp.PX;

    const CSize R = extent(dc, m_fntStmnt, m_strRank);
    const int RW = R.cx + 2 * sp.IX + 2 * sp.PX;

    CSize G;
    int GW = 0;
    if (m_bTarget) {
        G = extent(dc, m_fntStmnt, m_strTarget);
        // The target box holds a sample of the target line beside its text, hence the third
        // spacing and the line's width. set_draw_positions repeats this sum, and the two must stay
        // equal.
        GW = G.cx + 3 * sp.IX + sp.PX + sp.TX;
    }
    m_nRowHeight = std::max({A.cy, R.cy, G.cy});

    // Title box and row share one width, so the wider of them decides.
    int W = std::max(TW, RW + GW + AW);
    int H = TH + (m_nRowHeight + 2 * sp.IY + sp.PY) + sp.IY + font_height(m_fntMeasured) + sp.IY;

    // Range names, still in the text font.
    select_font(dc, m_fntStmnt);
    int S = 0;
    CSize last;
    for (const stmntDiv& s : m_stmnts) {
        last = dc->GetTextExtent(s.text);
        S = std::max(S, last.cx + 2 * sp.IX + sp.PX);
    }
    H += last.cy + 2 * sp.IY + 2 * sp.PY;

    // The row of limits adds height only when it is shown, but it can also widen the cells, which
    // both rows share to keep their columns aligned.
    if (ResGaugeSettings().showStmntValues()) {
        select_font(dc, m_fntStmntValues);
        last = CSize();
        for (const stmntDiv& s : m_stmnts) {
            last = dc->GetTextExtent(s.rngText);
            S = std::max(S, last.cx + 2 * sp.IX + sp.PX);
        }
        H += last.cy + 2 * sp.IY + sp.PY;
    }
    m_nStmntWidth = S;
    // Cells are all as wide as the widest one needs: three ranges at 40 with a pen of 1 take 121.
    W = std::max(W, int(m_stmnts.size()) * S + sp.PX);
    return {W, H};
}

CSize CResultGauge::set_fixed_size(CDC* dc)
{
    // Also guards the division by the number of ranges below.
    if (m_stmnts.empty()) return {}; // no segments to share the width
    const CSize natural = calc_size(dc);
    const int W = std::max(natural.cx, m_nWidth);
    m_nRowHeight = std::max(font_height(m_fntAddStmnt), font_height(m_fntStmnt));
    // The requested width can enlarge the gauge but not cut its texts. With a natural width of
    // 310, a request for 400 and three ranges, each cell gets 133 and one unit is left over at the
    // right.
    m_nStmntWidth = W / int(m_stmnts.size());
    return {W, natural.cy};
}

// Fits the gauge to the rectangle by changing the settings one step at a time and measuring again.
// The changes remain in the settings, so the fonts that draw creates afterwards match the size
// returned, and a later call starts from there.
CSize CResultGauge::auto_scale(CDC* dc, const CRect& rect)
{
    // Once a measurement has overflowed, the gauge only shrinks: growing again could
    // oscillate, and the size returned must be that of the fonts now in the settings.
    bool overflowed = false;
    const int roomW = rect.Width();
    const int roomH = rect.Height();
    // From sane settings a few dozen steps reach every limit; sizes far beyond them in a
    // settings file would otherwise take one step, and one font set, per unit.
    constexpr int kMaxSteps = 200;
    for (int step = 0;; ++step) {
        const CSize size = calc_size(dc);
        bool again = false;
        if (size.cx > roomW || size.cy > roomH) {
            overflowed = true;
            again = riduci_gauge();
        } else if (!overflowed && roomW - size.cx >= roomW / 4 && roomH - size.cy >= roomH / 4) {
            // Grows only while at least a quarter of the room is free both ways. In 400 by 200, a
            // size of 300 by 150 still grows, but 301 by 150 does not.
            again = ingrandisci_gauge();
        }
        if (!again || step == kMaxSteps) return size;
        // The existing fonts still have the old sizes, so they must be made anew before the next
        // measurement.
        destroy_hdcObjs(dc);
        create_hdcObjs(dc);
    }
}

// Takes one growth step: spacing up to 8 first, then the pen up to 2, and fonts last. Returns
// false once all limits are reached, which ends the loop in auto_scale.
bool CResultGauge::ingrandisci_gauge()
{
    ResGaugeSettings s;
    using F = ResGaugeSettings;
    if (s.interleave() < 8) {
        s.setInterleave(s.interleave() + 1);
        return true;
    }
    if (s.penSize() < 2) {
        s.setPenSize(s.penSize() + 1);
        return true;
    }
    auto grow = [&s](F::Font f, int limit, int restoreAbove) {
        if (s.size(f) >= limit) return false;
        s.setSize(f, s.size(f) + 1);
        // Above the threshold the normal typeface returns in place of the small one set by
        // riduci_gauge. The title regains it on going from 6 to 7, the other fonts on going from 7
        // to 8.
        if (s.size(f) > restoreAbove) s.restoreFace(f);
        return true;
    };
    // While the title can grow the fonts step together, and the step counts as a change even if
    // the others are at their limits.
    if (s.size(F::Title) < 18) {
        grow(F::Title, 18, 6); // restored from 7 on
        grow(F::Text, 14, 7);
        grow(F::StmntValues, 14, 7);
        grow(F::Measured, 18, 7);
        return true;
    }
    // The short circuit grows one font per step, in this order, once the title is at its limit.
    return grow(F::Text, 14, 7) || grow(F::StmntValues, 14, 7) || grow(F::Measured, 18, 7);
}

// Takes one shrinking step in the same order as growth: spacing down to 1, then the pen down to 1,
// then the fonts. False means nothing can be reduced further, and auto_scale then accepts a size
// that may not fit.
bool CResultGauge::riduci_gauge()
{
    ResGaugeSettings s;
    using F = ResGaugeSettings;
    if (s.interleave() >= 2) {
        s.setInterleave(s.interleave() - 1);
        return true;
    }
    if (s.penSize() >= 2) {
        s.setPenSize(s.penSize() - 1);
        return true;
    }
    auto shrink = [&s](F::Font f) {
        // Size 4 is the floor: 5 still goes to 4, and 4 stays.
        if (s.size(f) <= 4) return false;
        s.setSize(f, s.size(f) - 1);
        if (s.size(f) < 7) s.setSmallFace(f);
        return true;
    };
    if (s.size(F::Title) < 5) {
        bool any = shrink(F::Measured);
        // The call stands before "|| any" so that it runs even when an earlier font has shrunk;
        // the other way round it would be skipped.
        any = shrink(F::Text) || any;
        any = shrink(F::StmntValues) || any;
        return any;
    }
    s.setSize(F::Title, s.size(F::Title) - 1);
    if (s.size(F::Title) < 7) s.setSmallFace(F::Title);
    shrink(F::Text);
    shrink(F::StmntValues);
    shrink(F::Measured);
    return true;
}

CSize CResultGauge::Draw(HWND wnd, CDC* dc, int dx, int dy)
{
    CBackingWidget* w = gauge_detail::backing_widget(wnd);
    if (!w || !dc) return {};
    CDCMeta meta(dc);
    // This overload asks the context whether it is monochrome; the others take that from the
    // caller.
    m_bMonochrome = meta.IsMonochrome();
    return draw(&meta, inset_client(w->clientRect(), dx, dy));
}

CSize CResultGauge::Draw(HWND wnd, int dx, int dy, bool mono)
{
    CBackingWidget* w = gauge_detail::backing_widget(wnd);
    if (!w) return {};
    CClientDC dc(w);
    m_bMonochrome = mono;
    return draw(&dc, inset_client(w->clientRect(), dx, dy));
}

CSize CResultGauge::Draw(HWND wnd, bool mono)
{
    return Draw(wnd, 0, 0, mono);
}

CSize CResultGauge::Draw(CDC* dc, const RECT* rect, bool mono)
{
    if (!dc || !rect) return {};
    m_bMonochrome = mono;
    return draw(dc, sane_rect(*rect));
}

// Can be called on its own to measure, but also leaves the row height and cell width that
// set_draw_positions needs.
CSize CResultGauge::GetSize(CDC* pdc, CRect* rect)
{
    if (!pdc) return {};
    CDCMeta meta(pdc);
    CDC* dc = &meta;
    CCurs wait;
    crea_stringhe();
    create_hdcObjs(dc);
    CSize size;
    // A fixed width wins over dynamic scaling. Scaling needs a rectangle to fit into, so without
    // one the natural size is returned.
    if (m_nWidth >= 1)
        size = set_fixed_size(dc);
    else if (m_bDynamicScale && rect)
        size = auto_scale(dc, sane_rect(*rect));
    else
        size = calc_size(dc);
    destroy_hdcObjs(dc);
    return size;
}

// Turns the measured size into rectangles from top to bottom. It needs the fonts to exist and the
// row height from GetSize.
void CResultGauge::set_draw_positions(CDC* dc, const CRect& rect, CSize size)
{
    const Spacing sp(dc);
    // Starting half a pen inside leaves room for the outer half of a line centred on the edge. At
    // left 10 with a pen of 3, the boxes begin at 11.
    const int x0 = rect.left + sp.HP;
    int y = rect.top + sp.HP;
    m_rcTitle = CRect(x0, y, x0 + size.cx - sp.PX, y + 2 * sp.IY + font_height(m_fntTitle) + sp.PY);
    const int right = m_rcTitle.right;

    const CSize R = extent(dc, m_fntStmnt, m_strRank);
    y = m_rcTitle.bottom + sp.HP;
    const int rowBottom = y + 2 * sp.IY + m_nRowHeight + sp.PY;
    // Without a rank the box has zero width, so the added text starts at the left edge.
    m_rcRank = m_strRank.IsEmpty() ? CRect(x0, y, x0, rowBottom)
                                   : CRect(x0, y, x0 + R.cx + sp.PX + 2 * sp.IX, rowBottom);
    if (m_bTarget) {
        const CSize G = extent(dc, m_fntStmnt, m_strTarget);
        // Placed from the right edge; the added text then gets whatever lies between rank and
        // target.
        m_rcTarget = CRect(right - G.cx - 3 * sp.IX - sp.PX - sp.TX, y, right, rowBottom);
        m_rcAddStmnt = CRect(m_rcRank.right, y, m_rcTarget.left, rowBottom);
    } else {
        m_rcAddStmnt = CRect(m_rcRank.right, y, right, rowBottom);
    }
    // With nothing in the row its boxes fall onto the title's, so the bar, placed from their
    // bottom, moves up to just below the title.
    if (row_collapsed()) m_rcRank = m_rcTarget = m_rcAddStmnt = m_rcTitle;

    y = m_rcAddStmnt.bottom + sp.HP + sp.IY;
    m_rcBar = CRect(x0, y, right, y + font_height(m_fntMeasured));
    y = m_rcBar.bottom + sp.IY + sp.HP;
    m_rcStmnts = CRect(x0, y, right, y + 2 * sp.IY + font_height(m_fntStmnt) + sp.PY);
    y = m_rcStmnts.bottom + sp.HP;
    m_rcStmntValues = CRect(x0, y, right, y + 2 * sp.IY + font_height(m_fntStmntValues) + sp.PY);
}

CRect CResultGauge::text_rect(CDC* dc, const CRect& box) const
{
    const Spacing sp(dc);
    CRect r = box;
    // The left and top insets use HP1, so with a pen of 1 the text still starts one unit past the
    // line.
    r.DeflateRect(sp.IX + sp.HP1, sp.IY + sp.HP1, sp.IX + sp.HP, sp.IY + sp.HP);
    return r;
}

CSize CResultGauge::draw(CDC* pdc, const CRect& rect)
{
    // Later steps index the range list by the value's range, which needs at least one entry.
    if (m_stmnts.empty()) return {};
    CRect room = rect;
    // Measuring comes before any font or spacing is made here, because automatic scaling may
    // change the settings they are read from.
    const CSize size = GetSize(pdc, &room);
    CDCMeta meta(pdc); // the caller's context comes back as it was
    CDC* dc = &meta;
    CCurs wait;
    create_hdcObjs(dc);
    const Spacing sp(dc);
    CRect r = rect;
    r.OffsetRect(sp.PX - 1, sp.PY - 1);
    set_draw_positions(dc, r, size);

    if (m_pPen) dc->SelectObject(m_pPen);
    dc->SetBkMode(TRANSPARENT);
    draw_titolo(dc);
    if (row_collapsed())
        draw_title_line(dc);
    else
        draw_rank(dc);
    draw_bar(dc);
    // Drawn after the bar so that the target line stays visible on top of it.
    if (m_bTarget) draw_target(dc);
    draw_statements(dc);
    if (ResGaugeSettings().showStmntValues()) draw_statement_values(dc);
    destroy_hdcObjs(dc);
    return size;
}

void CResultGauge::draw_titolo(CDC* dc)
{
    select_font(dc, m_fntTitle);
    CRect tr = text_rect(dc, m_rcTitle);
    dc->DrawText(m_strTitleLine, &tr, kLeftText);
}

// Used when the row is collapsed; m_rcRank then equals the title's rectangle, so the line runs
// under the title.
void CResultGauge::draw_title_line(CDC* dc)
{
    dc->MoveTo(m_rcRank.left, m_rcRank.bottom);
    dc->LineTo(m_rcRank.right, m_rcRank.bottom);
}

void CResultGauge::draw_rank(CDC* dc)
{
    draw_rect(dc, m_rcRank);
    // The colour of the value's range goes to one place: the rank box when automatic bar colour is
    // off, and the bar when it is on.
    const int color =
        ResGaugeSettings().automaticBarColor() ? 0 : int(m_stmnts[size_t(get_statement_ptr(m_dValue))].color);
    if (!m_bMonochrome && m_bRank) fill_rect(dc, m_rcRank, color);
    select_font(dc, m_fntStmnt);
    CRect tr = text_rect(dc, m_rcRank);
    dc->DrawText(m_strRank, &tr, kCentredText);

    draw_rect(dc, m_rcAddStmnt);
    select_font(dc, m_fntAddStmnt);
    tr = text_rect(dc, m_rcAddStmnt);
    dc->DrawText(m_strAddStmnt, &tr, kLeftText);
}

// Traces lines instead of calling Rectangle, which would also paint the inside with the current
// brush.
void CResultGauge::draw_rect(CDC* dc, const CRect& rc)
{
    dc->MoveTo(rc.left, rc.top);
    dc->LineTo(rc.right, rc.top);
    dc->LineTo(rc.right, rc.bottom);
    dc->LineTo(rc.left, rc.bottom);
    dc->LineTo(rc.left, rc.top);
}

void CResultGauge::fill_rect(CDC* dc, const CRect& rc, int color)
{
    if (!has_color(color)) return;
    CBrush brush;
    brush.CreateSolidBrush(get_color(color));
    ScopedSelect b(dc, &brush);
    ScopedSelect p(dc, NULL_PEN);
    // With a null pen, Rectangle covers one unit less at the right and bottom. A box from 10 to 20
    // passes 11 and 21 and fills 11 to 19, leaving one-unit outlines at 10 and 20 intact.
    dc->Rectangle(rc.left + 1, rc.top + 1, rc.right + 1, rc.bottom + 1);
}

void CResultGauge::clear_rect(CDC* dc, const CRect& rc)
{
    CBrush brush;
    // Paper is white whatever window colour the user has chosen, so printing does not use the
    // system colour.
    brush.CreateSolidBrush(dc->IsPrinting() ? RGB(255, 255, 255) : GetSysColor(COLOR_WINDOW));
    ScopedSelect b(dc, &brush);
    ScopedSelect p(dc, NULL_PEN);
    dc->Rectangle(rc.left, rc.top, rc.right, rc.bottom);
}

// Paints the bar and its number, and records the number's area for IsSensibleArea. It reads the
// texts' precision and the measured font, and leaves the frame pen selected for the boxes that
// follow.
void CResultGauge::draw_bar(CDC* dc)
{
    const Spacing sp(dc);
    const ResGaugeSettings s;
    int k = 0;
    const int end = bar_x(m_dValue, k);
    dc->SetBkMode(TRANSPARENT);
    const int measuredHeight = font_height(m_fntMeasured);
    const CRect bar(m_rcBar.left, m_rcBar.top, end, m_rcBar.top + 1 + measuredHeight);

    CBrush brush;
    if (m_bMonochrome) {
        brush.CreateHatchBrush(HS_BDIAGONAL, RGB(0, 0, 0));
    } else if (s.automaticBarColor()) {
        // A range without a colour takes the configured bar colour.
        const int c = m_stmnts[size_t(get_statement_ptr(m_dValue))].color;
        brush.CreateSolidBrush(has_color(c) ? get_color(c) : s.barColor());
    } else {
        brush.CreateSolidBrush(s.barColor());
    }
    CPen pen;
    pen.CreatePen(PS_SOLID, ScaleXY(dc, 1), GetSysColor(COLOR_WINDOWTEXT));
    {
        // The inner block restores the previous brush and pen before the local ones are destroyed.
        ScopedSelect b(dc, &brush);
        ScopedSelect p(dc, &pen);
        dc->Rectangle(bar.left, bar.top, bar.right, bar.bottom);
    }
    if (m_pPen)
        dc->SelectObject(m_pPen);
    else
        dc->SelectStockObject(BLACK_PEN);

    m_rcSensible[0].left = end;
    m_rcSensible[0].top = bar.top;
    m_rcSensible[0].bottom = bar.bottom;

    CString text;
    utlDtoa(text, m_dValue, -1, m_nPrecision);
    const CSize E = extent(dc, m_fntMeasured, text);
    const int yoff = std::abs((m_rcBar.Height() - measuredHeight) / 2);
    const COLORREF oldColor = dc->GetTextColor();
    int x;
    // A number that does not fit beside the bar is set against the right edge, over the bar. With
    // the end at 180, a text of 30, a spacing of 4 and the right edge at 200, 214 exceeds 200, so
    // the text ends at 196.
    if (end + E.cx + sp.IX > m_rcBar.right) {
        dc->SetTextAlign(TA_RIGHT | TA_TOP);
        x = m_rcBar.right - sp.IX;
        dc->SetTextColor(RGB(255, 255, 255));
        // A white copy, one unit right and down, goes under the dark text to keep it legible on
        // the bar.
        dc->TextOut(x + 1, m_rcBar.top + yoff + 1, text);
        dc->SetTextColor(m_bMonochrome ? oldColor : RGB(0, 0, 0));
        m_rcSensible[0].right = x + 1 + E.cx / 2;
    } else {
        dc->SetTextAlign(TA_LEFT | TA_TOP);
        x = end + sp.IX;
        dc->SetTextColor(RGB(255, 255, 255));
        dc->TextOut(x + 1, m_rcBar.top + yoff + 1, text);
        dc->SetTextColor(RGB(0, 0, 0));
        m_rcSensible[0].right = x + 1 + E.cx;
    }
    dc->TextOut(x, m_rcBar.top + yoff, text);
    // Alignment and colour belong to the context, and texts drawn later expect these values.
    dc->SetTextAlign(TA_LEFT | TA_TOP);
    dc->SetTextColor(oldColor);
}

void CResultGauge::draw_target(CDC* dc)
{
    const Spacing sp(dc);
    const ResGaugeSettings s;
    int k = 0;
    // k receives the target's range, which may differ from the value's; it selects the colour
    // below.
    const int x = bar_x(m_dTarget, k);

    COLORREF color;
    if (m_bMonochrome) {
        color = RGB(0, 0, 0);
    } else if (!s.automaticBarColor()) {
        // As on the bar, a range without a colour takes the configured bar colour.
        const int c = m_stmnts[size_t(k)].color;
        color = has_color(c) ? get_color(c) : s.barColor();
    } else {
        color = s.barColor();
    }
    CPen pen;
    pen.CreatePen(PS_SOLID, ScaleXY(dc, sane_spacing(s.targetWidth())), color);
    dc->SelectObject(&pen);
    const int xm = x - sp.TX / 2;
    dc->MoveTo(xm, m_rcBar.top);
    dc->LineTo(xm, m_rcBar.bottom);
    // The area of the target line, kept for IsSensibleArea; index 0 belongs to the measured value.
    m_rcSensible[1] = CRect(xm, m_rcBar.top, x + sp.TX / 2, m_rcBar.bottom);

    // A short sample of the target line inside the target box, to the left of its text, serves as
    // a legend.
    const int xs = m_rcTarget.left + sp.IX + sp.HP + sp.TX / 2;
    dc->MoveTo(xs, m_rcTarget.top + sp.TY);
    dc->LineTo(xs, m_rcTarget.bottom - sp.TY);
    CRect tr(xs + sp.IX, m_rcTarget.top + sp.IY + sp.HP1, m_rcTarget.right - sp.IX - sp.HP,
             m_rcTarget.bottom - sp.IY - sp.HP);
    clear_rect(dc, tr);
    select_font(dc, m_fntStmnt);
    dc->DrawText(m_strTarget, &tr, kCentredText);

    // The local pen must leave the context before it is destroyed at the end of the method, and
    // the frame below needs the gauge's own pen.
    if (m_pPen)
        dc->SelectObject(m_pPen);
    else
        dc->SelectStockObject(BLACK_PEN);
    draw_rect(dc, m_rcTarget);
}

// Cells start at the left and share the width found while measuring, so they line up with bar_x
// and with the row of limits.
void CResultGauge::draw_statements(CDC* dc)
{
    const Spacing sp(dc);
    const COLORREF remembered = dc->GetTextColor();
    draw_rect(dc, m_rcStmnts);
    CRect cell(m_rcStmnts.left, m_rcStmnts.top + sp.IY + sp.HP1, m_rcStmnts.left + m_nStmntWidth,
               m_rcStmnts.bottom - sp.IY - sp.HP);
    select_font(dc, m_fntStmnt);
    for (size_t i = 0; i < m_stmnts.size(); ++i) {
        const stmntDiv& s = m_stmnts[i];
        // Separators stand between cells; the outer frame closes the last one.
        if (i + 1 < m_stmnts.size()) {
            dc->MoveTo(cell.right, m_rcStmnts.top);
            dc->LineTo(cell.right, m_rcStmnts.bottom);
        }
        // A range without a colour takes the remembered one, or it would inherit the colour of the
        // cell before.
        dc->SetTextColor(has_color(s.color) ? get_color(s.color) : remembered);
        CRect tr = cell;
        dc->DrawText(s.text, &tr, kCentredText);
        cell.OffsetRect(m_nStmntWidth, 0);
    }
    dc->SetTextColor(remembered);
}

void CResultGauge::draw_statement_values(CDC* dc)
{
    const Spacing sp(dc);
    draw_rect(dc, m_rcStmntValues);
    CRect cell(m_rcStmntValues.left, m_rcStmntValues.top + sp.IY + sp.HP1, m_rcStmntValues.left + m_nStmntWidth,
               m_rcStmntValues.bottom - sp.IY - sp.HP);
    select_font(dc, m_fntStmntValues);
    for (size_t i = 0; i < m_stmnts.size(); ++i) {
        if (i + 1 < m_stmnts.size()) {
            dc->MoveTo(cell.right, m_rcStmntValues.top);
            dc->LineTo(cell.right, m_rcStmntValues.bottom);
        }
        CRect tr = cell;
        dc->DrawText(m_stmnts[i].rngText, &tr, kCentredText);
        cell.OffsetRect(m_nStmntWidth, 0);
    }
}

bool CResultGauge::IsSensibleArea(CPoint& pt, bool target) const
{
    const CRect& r = m_rcSensible[target ? 1 : 0];
    // The areas are empty until a paint has set them, so nothing is hit before that.
    if (r.IsRectEmpty()) return false;
    return r.PtInRect(pt);
}

// Turns a point on the scale into a value or target and repaints the bar. It depends on the
// rectangles and cell width of an earlier draw; before one the cell width is zero and the call
// changes nothing.
void CResultGauge::SetValueFromPoint(CDC* pdc, CPoint& pt, bool target)
{
    if (m_bBusy || !pdc) return;
    struct Busy
    {
        bool& flag;
        explicit Busy(bool& f) : flag(f) { flag = true; }
        // Clearing the flag in a destructor covers the early returns below; left set, it would
        // block all later calls.
        ~Busy() { flag = false; }
    } busy(m_bBusy);

    const ResGaugeSettings s;
    const int IY = ScaleY(pdc, sane_spacing(s.interleave()));
    const int HP = ScaleX(pdc, sane_spacing(s.penSize())) / 2;
    const int HP1 = std::max(HP, 1);
    CRect cell(m_rcStmnts.left, m_rcStmnts.top + IY + HP1, m_rcStmnts.left + m_nStmntWidth, m_rcStmnts.bottom - IY - HP);
    int hit = -1;
    for (size_t k = 0; k < m_stmnts.size(); ++k) {
        // Only x is compared, so a drag may leave the bar vertically. A point on a shared border
        // belongs to the range on the left.
        if (cell.left <= pt.x && pt.x <= cell.right) {
            hit = int(k);
            break;
        }
        cell.OffsetRect(m_nStmntWidth, 0);
    }
    if (hit < 0 || cell.Width() <= 0) return;
    const stmntDiv& st = m_stmnts[size_t(hit)];
    // The reverse of bar_x: in a cell from 150 to 200 for the range 10 to 20, x = 175 gives 10 +
    // 10 * 25 / 50 = 15, rounded to the gauge's precision.
    const double v =
        utlRound(st.lower + (st.upper - st.lower) * double(pt.x - cell.left) / double(cell.Width()), m_nPrecision);
    if (target)
        m_dTarget = v;
    else
        m_dValue = v;

    CDCMeta meta(pdc);
    CDC* dc = &meta;
    CRect rc = m_rcBar;
    // The bar's outline reaches below m_rcBar, so more is cleared at the bottom than at the top.
    rc.InflateRect(1, 2);
    rc.bottom += 2;
    clear_rect(dc, rc);
    create_hdcObjs(dc);
    // The target's text contains the value just changed, so it is rebuilt before draw_target shows
    // it.
    crea_stringhe();
    dc->SetBkMode(TRANSPARENT);
    draw_bar(dc);
    if (m_bTarget) draw_target(dc);
    destroy_hdcObjs(dc);
}
