// The result gauge's model, texts, colours, range lookup, bar geometry and scaling steps.
#include <cmath>
#include <cstdlib>
#include <limits>

#include "gauge_fixture.h"
#include "graph/g_errors.h"
#include "platform/multires.h"
#include "resgauge_probe.h"
#include "support/temp_dir.h"

namespace {

using gauge_test::SettingsTest;

// Has no gauge of its own: a gauge takes width and scaling from the settings when it is
// constructed, so a test may have to change those first. The probe reaches the internal steps, so
// no device is needed.
class ResGaugeModel : public SettingsTest
{
};

TEST_F(ResGaugeModel, TitleLineJoinsTitleAndUnit)
{
    struct Case
    {
        const wchar_t* title;
        const wchar_t* unit;
        const wchar_t* line;
    };
    // The unit gets its brackets when a title stands before it. Null and empty texts both count as
    // missing.
    const Case cases[] = {
        {L"FEV1", L"l", L"FEV1 (l)"},
        {nullptr, L"l", L"l"},
        {L"FEV1", nullptr, L"FEV1"},
        {L"", L"", L""},
    };
    for (const Case& c : cases) {
        CResultGauge g(c.title, c.unit, nullptr);
        ResultGaugeProbe p{g};
        // The title line is built by this call, so it has to come before the text is read.
        p.crea_stringhe();
        EXPECT_EQ(p.titleLine(), CString(c.line)) << p.titleLine().size();
    }
}

TEST_F(ResGaugeModel, RankAndTargetTextsComeFromTheLanguageFile)
{
    CResultGauge g;
    ResultGaugeProbe p{g};
    g.SetPrecision(1);
    // The rank is stored here, yet its text stays empty until HasRank switches the box on.
    g.SetValue(1.0, 3);
    p.crea_stringhe();
    EXPECT_TRUE(p.rankText().IsEmpty()); // rank box off
    EXPECT_EQ(p.targetText(), CString(L"Target 0.0")); // built even without a target

    g.HasRank(true);
    g.SetTarget(2.54);
    // Run again so that the texts pick up the rank switch and the new target; 2.54 becomes 2.5 at
    // one decimal.
    p.crea_stringhe();
    EXPECT_EQ(p.rankText(), CString(L"Rank 3"));
    EXPECT_EQ(p.targetText(), CString(L"Target 2.5"));
}

// Message texts come from a file and serve as formats, so extra conversions must not read
// arguments that were not passed. With printf, %n would even write to memory.
TEST_F(ResGaugeModel, TranslationsCannotAskForMoreArguments)
{
    tellan::test::TempDir dir;
    dir.write("en.ini", "[Messages]\n15027=Rang %s / %d %n 100%%\n15028=%5.2f\n");
    // Copied into a string, because a later setenv may invalidate the pointer that getenv
    // returned.
    const std::string oldDir = std::getenv("TELLAN_LANG_DIR");
    ::setenv("TELLAN_LANG_DIR", dir.path().c_str(), 1);
    // Drops what was loaded before, so that the texts come from the temporary directory.
    MultiRes().Reset();
    CResultGauge g;
    ResultGaugeProbe p{g};
    g.HasRank(true);
    g.SetValue(1.0, 7);
    g.SetTarget(1.25);
    g.SetPrecision(1);
    p.crea_stringhe();
    ::setenv("TELLAN_LANG_DIR", oldDir.c_str(), 1);
    // Environment and language are put back before the checks, so later tests in this process find
    // them unchanged.
    MultiRes().Reset();
    MultiRes().SetDLSLanguage(nullptr, 0, 0);
    // The first conversion takes the argument, the others are dropped.
    EXPECT_EQ(p.rankText(), CString(L"Rang 7 /   100%"));
    // The number arrives as finished text: the file's %5.2f does not add width or decimals. 1.25
    // is an exact tie and goes up to 1.3.
    EXPECT_EQ(p.targetText(), CString(L"1.3"));
}

TEST_F(ResGaugeModel, TargetShownUnlessZero)
{
    CResultGauge g;
    ResultGaugeProbe p{g};
    g.SetTarget(0.0);
    EXPECT_FALSE(p.hasTarget());
    EXPECT_EQ(g.GetValue(true), 0.0);
    // NaN differs from zero, so it counts as a target.
    g.SetTarget(std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(p.hasTarget());
    g.SetTarget(-1.5);
    EXPECT_TRUE(p.hasTarget());
    EXPECT_EQ(g.GetValue(true), -1.5);
    // Value and target are kept apart, and GetValue's flag selects between them.
    g.SetValue(4.25, 1);
    EXPECT_EQ(g.GetValue(false), 4.25);
}

TEST_F(ResGaugeModel, EqualLimitsWidenOnAddOnly)
{
    CResultGauge g;
    ResultGaugeProbe p{g};
    // Adding a range without width raises the upper limit by one, from 2 to 3, while ModifyRange
    // below takes 5 and 5 as given.
    g.AddStatement(L"a", 2.0, 2.0, RANK_COLOR_RED, RNG_STRING_BOTH);
    EXPECT_EQ(p.upper(0), 3.0);
    g.ModifyRange(0, 5.0, 5.0);
    EXPECT_EQ(p.lower(0), 5.0);
    EXPECT_EQ(p.upper(0), 5.0);
    g.ModifyRange(1, 7.0, 8.0); // past the end: nothing
    EXPECT_EQ(p.count(), 1u);
    // A negative index throws, unlike an index past the end, which is ignored.
    EXPECT_THROW(g.ModifyRange(-1, 7.0, 8.0), CInvalidArgException);
    g.ResetStatements();
    EXPECT_EQ(p.count(), 0u);
}

TEST_F(ResGaugeModel, RangeTextsFollowStyleAndPrecisionAtBuildTime)
{
    CResultGauge g;
    ResultGaugeProbe p{g};
    g.SetPrecision(1);
    // GREATER shows the lower limit and LESS the upper one. An unknown style such as 9 is shown
    // like BOTH.
    g.AddStatement(L"hi", 80.0, 120.0, RANK_COLOR_NONE, RNG_STRING_GREATER);
    g.AddStatement(L"lo", 0.0, 40.0, RANK_COLOR_NONE, RNG_STRING_LESS);
    g.AddStatement(L"mid", 40.0, 80.0, RANK_COLOR_NONE, RNG_STRING_BOTH);
    g.AddStatement(L"odd", 1.0, 2.0, RANK_COLOR_NONE, rngString(9));
    EXPECT_EQ(p.rngText(0), CString(L"> 80.0"));
    EXPECT_EQ(p.rngText(1), CString(L"< 40.0"));
    EXPECT_EQ(p.rngText(2), CString(L"40.0 - 80.0"));
    EXPECT_EQ(p.rngText(3), CString(L"1.0 - 2.0"));

    // Changing the precision leaves finished texts alone; ModifyRange builds the text anew and
    // applies it.
    g.SetPrecision(2);
    EXPECT_EQ(p.rngText(2), CString(L"40.0 - 80.0"));
    g.ModifyRange(2, 40.0, 81.5);
    EXPECT_EQ(p.rngText(2), CString(L"40.00 - 81.50"));
}

TEST_F(ResGaugeModel, ColoursOfTheRanks)
{
    CResultGauge g;
    ResultGaugeProbe p{g};
    // 0xFFFFFFFF stands for no colour. It differs from white, which is 0x00FFFFFF, and covers
    // numbers outside 1 to 4, negative ones included.
    EXPECT_EQ(p.get_color(0), 0xFFFFFFFFu);
    EXPECT_EQ(p.get_color(1), RGB(255, 0, 0));
    EXPECT_EQ(p.get_color(2), RGB(255, 127, 0));
    EXPECT_EQ(p.get_color(3), RGB(227, 169, 117));
    EXPECT_EQ(p.get_color(4), RGB(0, 127, 0));
    EXPECT_EQ(p.get_color(5), 0xFFFFFFFFu);
    EXPECT_EQ(p.get_color(-1), 0xFFFFFFFFu);
    // In monochrome even the numbers without a colour give black.
    p.monochrome() = true;
    for (int c : {0, 1, 2, 3, 4, 7}) EXPECT_EQ(p.get_color(c), RGB(0, 0, 0)) << c;
}

class ResGaugeRanges : public SettingsTest
{
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        g.AddStatement(L"A", 0.0, 10.0, RANK_COLOR_GREEN, RNG_STRING_BOTH);
        g.AddStatement(L"B", 10.0, 20.0, RANK_COLOR_ORANGE, RNG_STRING_BOTH);
        g.AddStatement(L"C", 20.0, 30.0, RANK_COLOR_RED, RNG_STRING_BOTH);
    }
    CResultGauge g;
    ResultGaugeProbe p{g};
};

// A limit belongs to the range below it: 10 gives range 0 and 10.5 range 1. Values outside fall to
// the nearest end, and NaN, for which every comparison is false, ends at the last range.
TEST_F(ResGaugeRanges, StatementLookup)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        double v;
        int k;
    } cases[] = {{-5, 0}, {0, 0}, {0.1, 0}, {10, 0}, {10.5, 1}, {20, 1}, {25, 2}, {29.9, 2}, {30, 2}, {99, 2}, {nan, 2}};
    for (const auto& c : cases) EXPECT_EQ(p.get_statement_ptr(c.v), c.k) << c.v;
}

TEST_F(ResGaugeRanges, BarEnds)
{
    // Cell width and bar are set by hand, so the positions can be checked without drawing.
    p.stmntWidth() = 60;
    p.bar() = CRect(10, 50, 10 + 180, 70);
    // 15 is half way into the second cell: 10 + 60 + 30 = 100. 35 stops at the bar's right edge,
    // 190. NaN gives an empty bar, although the lookup puts it in the last range.
    const struct
    {
        double v;
        int x;
    } cases[] = {
        {15, 10 + 60 + 30}, {35, 190}, {-5, 10}, {30, 10 + 180}, {0, 10}, {std::numeric_limits<double>::quiet_NaN(), 10},
    };
    for (const auto& c : cases) EXPECT_EQ(p.bar_x(c.v), c.x) << c.v;
}

TEST_F(ResGaugeModel, BarEndStaysOnTheSegmentsForRangesWithGapsOrOutOfOrder)
{
    CResultGauge g;
    ResultGaugeProbe p{g};
    // A gap between the ranges, and a last range so narrow that a value in the gap lies
    // ~1e16 segments left of it.
    g.AddStatement(L"A", 0.0, 1.0, RANK_COLOR_GREEN, RNG_STRING_BOTH);
    g.AddStatement(L"B", 1.0e9, 1.0e9 + 1.0e-6, RANK_COLOR_RED, RNG_STRING_BOTH);
    p.stmntWidth() = 60;
    p.bar() = CRect(10, 50, 10 + 119, 70); // a fixed width leaves the bar 1 short of 2 S
    // The lookup puts this value in B, about 3e16 pixels left of it. That is far outside int, so
    // the position has to be bounded before it is converted.
    EXPECT_EQ(p.bar_x(5.0e8), 10);
    EXPECT_EQ(p.bar_x(0.5), 10 + 30);
    EXPECT_EQ(p.bar_x(1.0e9 + 1.0e-6), 10 + 120); // the right edge of the last segment
    // Above the last limit the bar's own edge counts, 129, one less than the segment edge of 130
    // just before.
    EXPECT_EQ(p.bar_x(2.0e9), 10 + 119);

    // Out of order: a narrow range above the one that follows it.
    g.ResetStatements();
    g.AddStatement(L"A", 0.0, 10.0, RANK_COLOR_GREEN, RNG_STRING_BOTH);
    g.AddStatement(L"B", 50.0, 50.0 + 1.0e-9, RANK_COLOR_RED, RNG_STRING_BOTH);
    g.AddStatement(L"C", 10.0, 100.0, RANK_COLOR_RED, RNG_STRING_BOTH);
    p.bar() = CRect(10, 50, 10 + 181, 70);
    EXPECT_EQ(p.bar_x(20.0), 10);               // range B, 1.8e12 pixels left of it
    // 55 is above B's upper limit and falls to C: (55 - 10) / 90 is one half, or 30 of 60 pixels.
    EXPECT_EQ(p.bar_x(55.0), 10 + 120 + 30);    // range C, half way
}

// One call changes one thing while spacing and pen still have room; the fonts follow together
// after that. The order matters, since shrinking and growing are both tested step by step.
TEST_F(ResGaugeModel, GrowingRaisesInterleaveThenPenThenFonts)
{
    CResultGauge g;
    ResultGaugeProbe p{g};
    GraphSettings& s = graphSettings();
    // Starts as if the fonts had been shrunk before, to see when each one gets its configured face
    // back.
    s.m_resTitleFont.workFace = L"Small Fonts";
    s.m_resTitleFont.size = 6;
    s.m_resTextFont.workFace = L"Small Fonts";
    s.m_resTextFont.size = 6;

    for (int i = 3; i <= 8; ++i) {
        ASSERT_TRUE(p.ingrandisci());
        EXPECT_EQ(s.m_resInterleave, i);
    }
    EXPECT_EQ(s.m_resPenSize, 1);
    ASSERT_TRUE(p.ingrandisci());
    EXPECT_EQ(s.m_resPenSize, 2);

    // First font step: title 7 takes its face back, text 7 keeps "Small Fonts".
    ASSERT_TRUE(p.ingrandisci());
    EXPECT_EQ(s.m_resTitleFont.size, 7);
    EXPECT_EQ(s.m_resTitleFont.workFace, CString(L"Tahoma"));
    EXPECT_EQ(s.m_resTextFont.size, 7);
    EXPECT_EQ(s.m_resTextFont.workFace, CString(L"Small Fonts"));
    EXPECT_EQ(s.m_resMeasuredFont.size, 13);
    EXPECT_EQ(s.m_resStmntValFont.size, 9);
    // The text font returns to its face at 8, one size later than the title, which did so at 7.
    ASSERT_TRUE(p.ingrandisci());
    EXPECT_EQ(s.m_resTextFont.workFace, CString(L"Tahoma"));

    int steps = 0;
    while (p.ingrandisci()) ++steps;
    EXPECT_EQ(s.m_resTitleFont.size, 18);
    EXPECT_EQ(s.m_resTextFont.size, 14);
    EXPECT_EQ(s.m_resStmntValFont.size, 14);
    EXPECT_EQ(s.m_resMeasuredFont.size, 18);
    // Title 8 -> 18 takes ten steps and carries the other fonts to their limits on the way.
    EXPECT_EQ(steps, 10);
    // At the limits the step reports false, which is what ends a loop that grows the gauge.
    EXPECT_FALSE(p.ingrandisci());
}

TEST_F(ResGaugeModel, ShrinkingLowersInterleaveThenPenThenFonts)
{
    CResultGauge g;
    ResultGaugeProbe p{g};
    GraphSettings& s = graphSettings();
    // Both start above their minimum of 1, so each stage can be seen on its own.
    s.m_resInterleave = 3;
    s.m_resPenSize = 2;
    ASSERT_TRUE(p.riduci());
    EXPECT_EQ(s.m_resInterleave, 2);
    ASSERT_TRUE(p.riduci());
    EXPECT_EQ(s.m_resInterleave, 1);
    ASSERT_TRUE(p.riduci());
    EXPECT_EQ(s.m_resPenSize, 1);

    // Title 10 -> 9 with text 8 -> 7, values 8 -> 7, measured 12 -> 11.
    ASSERT_TRUE(p.riduci());
    EXPECT_EQ(s.m_resTitleFont.size, 9);
    EXPECT_EQ(s.m_resTextFont.size, 7);
    EXPECT_EQ(s.m_resTextFont.workFace, CString(L"Tahoma"));
    // At 6 the text font changes to the face for small sizes. The change goes into workFace, so
    // growing can later restore it from face.
    ASSERT_TRUE(p.riduci());
    EXPECT_EQ(s.m_resTextFont.size, 6);
    EXPECT_EQ(s.m_resTextFont.workFace, CString(L"Small Fonts"));
    EXPECT_EQ(s.m_resTextFont.face, CString(L"Tahoma")); // the configured face stays

    while (p.riduci()) {
    }
    // The fonts started at 10, 8, 8 and 12 but share one floor of 4, so reaching it with one font
    // does not stop the others.
    EXPECT_EQ(s.m_resTitleFont.size, 4);
    EXPECT_EQ(s.m_resTitleFont.workFace, CString(L"Small Fonts"));
    EXPECT_EQ(s.m_resTextFont.size, 4);
    EXPECT_EQ(s.m_resStmntValFont.size, 4);
    EXPECT_EQ(s.m_resMeasuredFont.size, 4);
    EXPECT_EQ(s.m_resInterleave, 1);
}

// The switch lives in the shared settings, not in the gauge: what one gauge sets applies to the
// others too.
TEST_F(ResGaugeModel, StatementValuesSwitchIsShared)
{
    CResultGauge a, b;
    a.HasStatementValues(false);
    EXPECT_FALSE(graphSettings().m_resShowStmntValues);
    b.HasStatementValues(true);
    EXPECT_TRUE(graphSettings().m_resShowStmntValues);
}

TEST_F(ResGaugeModel, WidthAndScalingStartFromTheSettings)
{
    // Set before the gauge exists, because its constructor is what reads them.
    graphSettings().m_resWidth = 250;
    graphSettings().m_resDynamicScale = true;
    CResultGauge g;
    ResultGaugeProbe p{g};
    EXPECT_EQ(p.width(), 250);
    EXPECT_TRUE(p.dynamic());
    g.SetWidth(300, true); // dynamic drops the fixed width
    EXPECT_EQ(p.width(), 0);
    g.SetWidth(300, false);
    EXPECT_EQ(p.width(), 300);
    EXPECT_FALSE(p.dynamic());
    CPoint pt(0, 0);
    EXPECT_FALSE(g.IsSensibleArea(pt, false)); // nothing drawn yet
    EXPECT_FALSE(g.IsSensibleArea(pt, true));
}

} // namespace
