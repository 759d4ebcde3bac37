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
#pragma once

#include <vector>

#include "platform/wintypes.h"

namespace tellan::graph {

// Feeds a polyline of device points, point by point, to Out (move(x, y) breaks the line,
// line(x, y) draws to the point), with the runs in one column reduced.
template <class Out> class ColumnRuns
{
public:
    explicit ColumnRuns(Out& out) : m_out(out) {}

    // A point the line is drawn to.
    void line(int x, int y)
    {
        if (m_open && x == m_col) {
            // Without branches: the rows of a dense random curve are not predictable.
            const bool inside = y >= m_yLo && y <= m_yHi;
            m_covered = y == m_yLast ? m_covered : inside;
            const bool lower = y < m_yLo, higher = y > m_yHi;
            m_yLo = lower ? y : m_yLo;
            m_iLo = lower ? m_n : m_iLo;
            m_yHi = higher ? y : m_yHi;
            m_iHi = higher ? m_n : m_iHi;
            m_yLast = y;
            m_iLast = m_n;
        } else {
            flush();
            m_open = true;
            m_col = x;
            m_yFirst = m_yLo = m_yHi = m_yLast = y;
            m_iFirst = m_iLo = m_iHi = m_iLast = m_n;
            m_covered = false;
        }
        ++m_n;
    }

    // A point the line breaks at.
    void move(int x, int y)
    {
        flush();
        m_out.move(x, y);
    }

    // Draws what is pending; call before reading the current position.
    void flush()
    {
        if (!m_open) return;
        m_open = false;
        int rows[5];
        int n = 0;
        rows[n++] = m_yFirst;
        const bool loFirst = m_iLo < m_iHi;
        const long ia = loFirst ? m_iLo : m_iHi, ib = loFirst ? m_iHi : m_iLo;
        const int ya = loFirst ? m_yLo : m_yHi, yb = loFirst ? m_yHi : m_yLo;
        if (ia != m_iFirst && ia != m_iLast) rows[n++] = ya;
        if (ib != m_iFirst && ib != m_iLast && ib != ia) rows[n++] = yb;
        if (m_iLast != m_iFirst) {
            // The whole run drew its last row: make the short form draw it too, by coming back
            // to it from the other end of the run.
            if (m_covered && !covers(rows, n, m_yLast)) rows[n++] = m_yLast == m_yLo ? m_yHi : m_yLo;
            rows[n++] = m_yLast;
        }
        for (int k = 0; k < n; ++k) m_out.line(m_col, rows[k]);
    }

private:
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
    bool m_open = false;
    bool m_covered = false; // whether the run so far drew the row of its last point
    int m_col = 0, m_yFirst = 0, m_yLo = 0, m_yHi = 0, m_yLast = 0;
    long m_n = 0, m_iFirst = 0, m_iLo = 0, m_iHi = 0, m_iLast = 0;
};

// One step of a polyline in device pixels: a line to the point, or a move that breaks it.
struct PathStep
{
    CPoint pt;
    bool line = true;
    bool operator==(const PathStep&) const = default;
};

// The reduction as a plain function of a whole path: the steps that draw the same pixels.
inline std::vector<PathStep> ReduceColumns(const std::vector<PathStep>& path)
{
    struct Collect
    {
        std::vector<PathStep> steps;
        void move(int x, int y) { steps.push_back({CPoint(x, y), false}); }
        void line(int x, int y) { steps.push_back({CPoint(x, y), true}); }
    } out;
    ColumnRuns<Collect> runs(out);
    for (const PathStep& s : path) {
        if (s.line) runs.line(s.pt.x, s.pt.y);
        else runs.move(s.pt.x, s.pt.y);
    }
    runs.flush();
    return std::move(out.steps);
}

} // namespace tellan::graph
