// The three deliverables' string tables: ordered for the binary search, and holding the names
// that the profile files and the report layout use.
#include <gtest/gtest.h>

#include "brevan_strings.h"
#include "graph_strings.h"
#include "platform/multires.h"
#include "test_strings.h"

namespace {
// A module and the highest id its table may hold; the lowest is 101 for all three.
struct Table
{
    HINSTANCE module;
    UINT last;
};
} // namespace

TEST(Strings, TablesAreSortedAndInRange)
{
    for (const Table& t : {Table{testResModule(), 203}, Table{brevanResModule(), 182}, Table{graphResModule(), 137}}) {
        SCOPED_TRACE(t.module->name);
        // An empty table would pass the loop below without testing anything.
        ASSERT_GT(t.module->count, 0u);
        for (std::size_t i = 0; i < t.module->count; ++i) {
            const StringEntry& e = t.module->strings[i];
            EXPECT_GE(e.id, 101u);
            EXPECT_LE(e.id, t.last);
            EXPECT_NE(e.text[0], L'\0') << e.id;
            if (i > 0) {
                // Strictly less, so a repeated id fails as well as a wrong order; either could
                // make the binary search miss an entry or give the wrong text.
                EXPECT_LT(t.module->strings[i - 1].id, e.id);
            }
            // Looks each entry up by its id, so the first and last ones, where a search is easily
            // off by one, are covered too.
            EXPECT_STREQ(FindResString(t.module, e.id), e.text);
        }
    }
}

TEST(Strings, KnownEntries)
{
    // These pin ids to texts, since profile files in use depend on the exact names. Texts may
    // repeat: 111 and 171 of one module both give CalibPFT.ini.
    struct Case { HINSTANCE module; UINT id; const wchar_t* text; };
    const Case cases[] = {
        {testResModule(), 101, L"&About Test..."},
        {testResModule(), 102, L"Settings"},
        {testResModule(), 103, L"ComPort"},
        {testResModule(), 105, L"REPORT"},
        {testResModule(), 156, L"DLCO_NO_APNEA"},
        {testResModule(), 183, L"BODYBOX"},
        {testResModule(), 203, L"ERGO_ICU"},
        {brevanResModule(), 110, L"Default.bld"},
        {brevanResModule(), 111, L"CalibPFT.ini"},
        {brevanResModule(), 171, L"CalibPFT.ini"},
        {brevanResModule(), 113, L"$FORCETOREBUILD"},
        {brevanResModule(), 114, L"Enabled signals"},
        {brevanResModule(), 124, L"Signals.ini"},
        {brevanResModule(), 136, L"O2:Zero"},
        {brevanResModule(), 142, L"CH4:Delay"},
        {brevanResModule(), 151, L"CO:Zero"},
        {brevanResModule(), 170, L"CH4:Trimmer Zero"},
        {brevanResModule(), 182, L"Pnt X9 calibration results"},
        {graphResModule(), 101, L"AntiAliasing"},
        {graphResModule(), 107, L"Graph.DLL"},
        {graphResModule(), 137, L"Codine segmenti"},
    };
    // EXPECT_STREQ accepts a null pointer, so a missing id is reported as a failure instead of
    // crashing the test.
    for (const Case& c : cases) EXPECT_STREQ(FindResString(c.module, c.id), c.text) << c.module->name << " " << c.id;
    // Ids without a text stay missing rather than empty.
    EXPECT_EQ(FindResString(testResModule(), 104), nullptr);
    // 100 lies just below the first id and 138 just above the last of the graph table, so both
    // ends of the search must come back with nullptr.
    EXPECT_EQ(FindResString(brevanResModule(), 100), nullptr);
    EXPECT_EQ(FindResString(graphResModule(), 138), nullptr);
}

TEST(Strings, GraphHasEveryIdOfItsRange)
{
    // This table has no gaps in its 37 ids, unlike the test module's, where 104 is absent.
    for (UINT id = 101; id <= 137; ++id) EXPECT_NE(FindResString(graphResModule(), id), nullptr) << id;
}
