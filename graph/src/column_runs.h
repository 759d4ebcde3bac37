// Column reduction of a dense one-pixel polyline.  Points of a run that fall in one pixel
// column are joined by vertical segments, and such a run draws the same pixels as a few of its
// points: its first, the first lowest and the first highest (in the order they came) and its
// last.  One pixel needs care: a one-pixel segment never draws its end, so the last row is only
// drawn when the run left it again, or passed through it, somewhere before.  The reduction
// tracks that and adds one more point when the short form would miss that pixel.
//
// Anti-aliased vertical segments always draw the rows from the lower to the upper end of each
// segment (upper end excluded), so a run's rows are those from its lowest to its highest point
// either way, and the same reduced points serve both kinds of line.
//
// A wide round pen draws end points too, and the union of its segments: a run's pixels are
// those of the one segment from its lowest to its highest row.
#pragma once

#include <bit>
#include <climits>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "platform/wintypes.h"

namespace tellan::graph {

// Feeds a polyline of device points, point by point, to Out (move(x, y) breaks the line,
// line(x, y) draws to the point), with the runs in one column reduced.
template <class Out> class ColumnRuns
{
public:
    enum Kind { kSkip, kLine, kMove };

    // `wide`: the line is a wide round pen's, which paints the union of its segments' round-
    // ended shapes, end points included.  A run's vertical segments then paint what the one
    // from its lowest to its highest row paints, and only that one is drawn.
    explicit ColumnRuns(Out& out, bool wide = false) : m_out(out), m_wide(wide) {}

    // A point the line is drawn to.
    void line(int x, int y) { step(m_s, x, y); }

    // A point the line breaks at.
    void move(int x, int y)
    {
        flush();
        m_out.move(x, y);
    }

    // Draws what is pending; call before reading the current position.
    void flush()
    {
        emit(m_s);
        m_s.col = kNoColumn;
    }

    // The points point(i, x, y) -> kSkip, kLine or kMove for i = begin .. end - 1: the same as
    // line() and move() one by one, with the run kept in registers.
    template <class Points> void feed(long begin, long end, Points&& point)
    {
        State s = m_s;
        for (long i = begin; i < end; ++i) {
            int x, y;
            const Kind kind = point(i, x, y);
            if (kind == kLine) {
                step(s, x, y);
            } else if (kind == kMove) {
                emit(s);
                s.col = kNoColumn;
                m_out.move(x, y);
            }
        }
        m_s = s;
    }

    // Points the line is drawn to, (xs[k], ys[k]) for k = 0 .. count - 1: the same as line()
    // one by one.  The points that stay in the open run's column are taken a stretch at a time,
    // which is most of them on a dense curve.
    void lines(const int* xs, const int* ys, long count)
    {
        State s = m_s;
        long k = 0;
        while (k < count) {
            if (xs[k] != s.col) {
                step(s, xs[k], ys[k]);
                ++k;
                continue;
            }
            const long e = stretchEnd(xs, k + 1, count, s.col);
            extend(s, ys + k, e - k);
            k = e;
        }
        m_s = s;
    }

private:
    // No run is open while the column is kNoColumn (projected points never lie that far off).
    static constexpr int kNoColumn = INT_MIN;
    struct State
    {
        bool covered = false; // whether the run so far drew the row of its last point
        int col = kNoColumn, yFirst = 0, yLo = 0, yHi = 0, yLast = 0;
        long n = 0, iFirst = 0, iLo = 0, iHi = 0; // the run's last point is n - 1
    };

    // Once per point: inlined into the loops; the rare end of a run is not.
    [[gnu::always_inline]] void step(State& s, int x, int y)
    {
        if (x == s.col) {
            // Without branches: the rows of a dense random curve are not predictable.
            const bool inside = unsigned(y) - unsigned(s.yLo) <= unsigned(s.yHi) - unsigned(s.yLo);
            const bool same = y == s.yLast;
            s.covered = (s.covered & same) | (inside & !same);
            const bool lower = y < s.yLo, higher = y > s.yHi;
            s.yLo = lower ? y : s.yLo;
            s.iLo = lower ? s.n : s.iLo;
            s.yHi = higher ? y : s.yHi;
            s.iHi = higher ? s.n : s.iHi;
            s.yLast = y;
        } else {
            emit(s);
            s.col = x;
            s.yFirst = s.yLo = s.yHi = s.yLast = y;
            s.iFirst = s.iLo = s.iHi = s.n;
            s.covered = false;
        }
        ++s.n;
    }

    // What step() does for m points in the open run's column, rows ys[0..m).
    static void extend(State& s, const int* ys, long m)
    {
        // Only the last point that leaves the row before it decides whether the run drew its
        // final row: the points after it stay on that row.
        long j = m - 1;
        while (j > 0 && ys[j] == ys[j - 1]) --j;
        if (j == 0 && ys[0] == s.yLast) {
            s.n += m; // all on the last row, which lies within the run's rows: nothing changes
            return;
        }
        int lo = s.yLo, hi = s.yHi;
        extremes(ys, j, lo, hi);
        const int y = ys[j];
        s.covered = unsigned(y) - unsigned(lo) <= unsigned(hi) - unsigned(lo);
        lo = y < lo ? y : lo;
        hi = y > hi ? y : hi;
        // A new extreme takes the index of its first point.
        if (lo < s.yLo) {
            s.iLo = s.n + firstOf(ys, m, lo);
            s.yLo = lo;
        }
        if (hi > s.yHi) {
            s.iHi = s.n + firstOf(ys, m, hi);
            s.yHi = hi;
        }
        s.yLast = y;
        s.n += m;
    }

    // Four rows a step where SSE2 is there: a dense curve has tens to thousands of points in
    // a column.
#ifdef __SSE2__
    static __m128i load4(const int* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    // The index of the first lane of four that is not set in a 16-bit byte mask, 4 if none.
    static long firstClear(int mask) { return std::countr_zero(unsigned(~mask & 0xFFFF) | 0x10000u) / 4; }
#endif

    // The first index from k on (up to count) whose column is not col.
    static long stretchEnd(const int* xs, long k, long count, int col)
    {
#ifdef __SSE2__
        const __m128i c = _mm_set1_epi32(col);
        for (; k + 4 <= count; k += 4) {
            const long f = firstClear(_mm_movemask_epi8(_mm_cmpeq_epi32(load4(xs + k), c)));
            if (f < 4) return k + f;
        }
#endif
        while (k < count && xs[k] == col) ++k;
        return k;
    }

    // Widens [lo, hi] to the rows ys[0..n).
    static void extremes(const int* ys, long n, int& lo, int& hi)
    {
        long k = 0;
#ifdef __SSE2__
        if (n >= 8) {
            __m128i l = _mm_set1_epi32(lo), h = _mm_set1_epi32(hi);
            for (; k + 4 <= n; k += 4) {
                const __m128i v = load4(ys + k);
                const __m128i below = _mm_cmplt_epi32(v, l), above = _mm_cmpgt_epi32(v, h);
                l = _mm_or_si128(_mm_and_si128(below, v), _mm_andnot_si128(below, l));
                h = _mm_or_si128(_mm_and_si128(above, v), _mm_andnot_si128(above, h));
            }
            alignas(16) int ls[4], hs[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(ls), l);
            _mm_store_si128(reinterpret_cast<__m128i*>(hs), h);
            for (int i = 0; i < 4; ++i) {
                lo = ls[i] < lo ? ls[i] : lo;
                hi = hs[i] > hi ? hs[i] : hi;
            }
        }
#endif
        for (; k < n; ++k) {
            lo = ys[k] < lo ? ys[k] : lo;
            hi = ys[k] > hi ? ys[k] : hi;
        }
    }

    // The index of the first of the rows ys[0..n) that is v, which is one of them.
    static long firstOf(const int* ys, long n, int v)
    {
        long k = 0;
#ifdef __SSE2__
        const __m128i c = _mm_set1_epi32(v);
        for (; k + 4 <= n; k += 4) {
            const long f = firstClear(~_mm_movemask_epi8(_mm_cmpeq_epi32(load4(ys + k), c)));
            if (f < 4) return k + f;
        }
#endif
        while (ys[k] != v) ++k;
        return k;
    }

    // The short form of a run: its first point, the first top and bottom in their order, its
    // last point.  A copy, so that the caller's state can stay in registers.
    [[gnu::noinline]] void emit(const State s)
    {
        if (s.col == kNoColumn) return;
        if (m_wide) {
            m_out.line(s.col, s.yFirst);
            if (s.yLo != s.yHi) {
                m_out.move(s.col, s.yLo);
                m_out.line(s.col, s.yHi);
                m_out.move(s.col, s.yLast);
            }
            return;
        }
        const long iLast = s.n - 1;
        int rows[5];
        int n = 0;
        rows[n++] = s.yFirst;
        const bool loFirst = s.iLo < s.iHi;
        const long ia = loFirst ? s.iLo : s.iHi, ib = loFirst ? s.iHi : s.iLo;
        const int ya = loFirst ? s.yLo : s.yHi, yb = loFirst ? s.yHi : s.yLo;
        if (ia != s.iFirst && ia != iLast) rows[n++] = ya;
        if (ib != s.iFirst && ib != iLast && ib != ia) rows[n++] = yb;
        if (iLast != s.iFirst) {
            // The whole run drew its last row: make the short form draw it too, by coming back
            // to it from the other end of the run.
            if (s.covered && !covers(rows, n, s.yLast)) rows[n++] = s.yLast == s.yLo ? s.yHi : s.yLo;
            rows[n++] = s.yLast;
        }
        for (int k = 0; k < n; ++k) m_out.line(s.col, rows[k]);
    }

    // Whether the vertical segments through rows[0..n) and on to `last` draw the row `last`.
    static bool covers(const int* rows, int n, int last)
    {
        int lo = rows[0], hi = rows[0], cur = rows[0];
        bool covered = false;
        for (int k = 1; k <= n; ++k) {
            const int y = k < n ? rows[k] : last;
            covered = y == cur ? covered : (y >= lo && y <= hi);
            lo = y < lo ? y : lo;
            hi = y > hi ? y : hi;
            cur = y;
        }
        return covered;
    }

    Out& m_out;
    bool m_wide;
    State m_s;
};

// One step of a polyline in device pixels: a line to the point, or a move that breaks it.
struct PathStep
{
    CPoint pt;
    bool line = true;
    bool operator==(const PathStep&) const = default;
};

// The reduction as a plain function of a whole path: the steps that draw the same pixels.
inline std::vector<PathStep> ReduceColumns(const std::vector<PathStep>& path, bool wide = false)
{
    struct Collect
    {
        std::vector<PathStep> steps;
        void move(int x, int y) { steps.push_back({CPoint(x, y), false}); }
        void line(int x, int y) { steps.push_back({CPoint(x, y), true}); }
    } out;
    ColumnRuns<Collect> runs(out, wide);
    for (const PathStep& s : path) {
        if (s.line) runs.line(s.pt.x, s.pt.y);
        else runs.move(s.pt.x, s.pt.y);
    }
    runs.flush();
    return std::move(out.steps);
}

} // namespace tellan::graph
