// Column reduction of dense polylines: the reduced path as a function of the projected points
// (tables), and the pixels of both paths drawn aliased and anti-aliased (random paths).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "column_runs.h"
#include "graph_support.h"
#include "platform/gdi/targets.h"

using namespace gtest_graph;
using tellan::graph::PathStep;
using tellan::graph::ReduceColumns;

namespace {

PathStep M(int x, int y)
{
    return {CPoint(x, y), false};
}
PathStep L(int x, int y)
{
    return {CPoint(x, y), true};
}

std::string show(const std::vector<PathStep>& path)
{
    std::string s;
    for (const PathStep& p : path)
        s += (p.line ? " L" : " M") + std::to_string(p.pt.x) + "," + std::to_string(p.pt.y);
    return s;
}

// The path drawn on a white image with the pen (one pixel or wider) or the anti-aliased lines
// of a curve.
QImage render(const std::vector<PathStep>& path, bool aa, int width = 1)
{
    QImage img(64, 64, QImage::Format_RGB32);
    img.fill(Qt::white);
    CImageDC target(img);
    CDCMeta dc(&target);
    CPen pen(PS_SOLID, width, RGB(200, 0, 0));
    dc.SelectObject(&pen);
    for (const PathStep& p : path) {
        if (!p.line) dc.MoveTo(p.pt.x, p.pt.y);
        else if (aa) dc.AALineTo(p.pt.x, p.pt.y, RGB(200, 0, 0), RGB(255, 255, 255));
        else dc.LineTo(p.pt.x, p.pt.y);
    }
    return img;
}

} // namespace

TEST(ColumnRuns, ReducedPathTable)
{
    struct Case
    {
        const char* what;
        std::vector<PathStep> in, out;
    };
    const Case cases[] = {
        {"one point per column passes unchanged", {M(0, 0), L(1, 5), L(2, 3), M(4, 4), L(5, 1)},
         {M(0, 0), L(1, 5), L(2, 3), M(4, 4), L(5, 1)}},
        {"first, first top, first bottom, last", {M(0, 30), L(5, 30), L(5, 32), L(5, 20), L(5, 40), L(5, 25), L(5, 35)},
         {M(0, 30), L(5, 30), L(5, 20), L(5, 40), L(5, 35)}},
        // The run leaves its bottom row and comes back to it: the whole run drew that row, the
        // short form 30 -> 40 -> 40 would not, so it returns from the top first.
        {"last back on the later extreme", {M(5, 30), L(5, 30), L(5, 40), L(5, 35), L(5, 40)},
         {M(5, 30), L(5, 30), L(5, 40), L(5, 30), L(5, 40)}},
        // Arriving at the bottom and staying there never draws that row: nothing is added.
        {"last stays on the later extreme", {M(5, 30), L(5, 30), L(5, 40), L(5, 40)},
         {M(5, 30), L(5, 30), L(5, 40), L(5, 40)}},
        {"last back on the earlier extreme", {M(5, 30), L(5, 30), L(5, 20), L(5, 40), L(5, 20)},
         {M(5, 30), L(5, 30), L(5, 20), L(5, 40), L(5, 20)}},
        {"extreme only at the end", {M(5, 30), L(5, 30), L(5, 35), L(5, 33), L(5, 40)},
         {M(5, 30), L(5, 30), L(5, 40)}},
        {"a move ends the run", {M(0, 0), L(5, 30), L(5, 40), L(5, 35), L(5, 40), M(5, 60), L(5, 50)},
         {M(0, 0), L(5, 30), L(5, 40), L(5, 30), L(5, 40), M(5, 60), L(5, 50)}},
        {"runs in neighbouring columns", {M(4, 10), L(4, 10), L(4, 12), L(4, 11), L(5, 11), L(5, 9), L(5, 13), L(5, 9)},
         {M(4, 10), L(4, 10), L(4, 12), L(4, 11), L(5, 11), L(5, 9), L(5, 13), L(5, 9)}},
        {"a flat run", {M(5, 30), L(5, 30), L(5, 30), L(5, 30)}, {M(5, 30), L(5, 30), L(5, 30)}},
        {"nothing", {}, {}},
    };
    for (const Case& c : cases) {
        const auto got = ReduceColumns(c.in);
        const auto wide = ReduceColumns(c.in, true);
        EXPECT_TRUE(render(wide, false, 3) == render(c.in, false, 3)) << c.what << " wide:" << show(wide);
        EXPECT_EQ(got, c.out) << c.what << ":" << show(got);
        EXPECT_TRUE(render(got, false) == render(c.in, false)) << c.what;
        EXPECT_TRUE(render(got, true) == render(c.in, true)) << c.what;
    }
}

// Random dense paths: columns with many points (steep and flat steps, repeats, moves, runs that
// end on their extremes) give the pixels of the whole path, aliased and anti-aliased.
TEST(ColumnRuns, RandomPathsKeepTheirPixels)
{
    std::mt19937 rng(20260101);
    std::uniform_int_distribution<int> row(4, 59), step(0, 9), len(1, 8);
    int shorter = 0;
    for (int n = 0; n < 1500; ++n) {
        std::vector<PathStep> path{M(4, row(rng))};
        int x = 4;
        while (x < 58 && path.size() < 200) {
            const int k = step(rng);
            if (k == 0) x += 1 + len(rng) / 4; // next column (or a few on)
            const int y = k < 3 ? path.back().pt.y : row(rng); // repeats and jumps
            path.push_back(k == 9 ? M(x, y) : L(x, y));
        }
        const auto reduced = ReduceColumns(path);
        shorter += reduced.size() < path.size();
        ASSERT_TRUE(render(reduced, false) == render(path, false)) << show(path);
        ASSERT_TRUE(render(reduced, true) == render(path, true)) << show(path);
        // A wide round pen paints the union of its segments' shapes, which the short form
        // covers, and so does a run's one segment from its lowest to its highest row.
        if (n % 5 == 0) {
            const auto wide = ReduceColumns(path, true);
            for (int width : {2, 3, 4}) {
                const QImage full = render(path, false, width);
                ASSERT_TRUE(render(reduced, false, width) == full) << width << show(path);
                ASSERT_TRUE(render(wide, false, width) == full) << width << " wide:" << show(wide);
            }
        }
    }
    EXPECT_GT(shorter, 1000); // and the reduction does reduce
}

// For a wide pen a run is the line to its first point and one segment over its rows.
TEST(ColumnRuns, WidePenRunIsOneSegment)
{
    const std::vector<PathStep> run{M(0, 30), L(5, 30), L(5, 32), L(5, 20),
                                    L(5, 40), L(5, 25), L(5, 35), L(6, 35)};
    EXPECT_EQ(ReduceColumns(run, true),
              (std::vector<PathStep>{M(0, 30), L(5, 30), M(5, 20), L(5, 40), M(5, 35), L(6, 35)}));
    // A run within one pixel is its first point only.
    EXPECT_EQ(ReduceColumns({M(0, 30), L(5, 30), L(5, 30), L(6, 31)}, true),
              (std::vector<PathStep>{M(0, 30), L(5, 30), L(6, 31)}));
}
