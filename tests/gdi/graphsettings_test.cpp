// The settings record: built-in defaults, values from section "Graph.DLL" of the system
// profile file, missing keys written back, read once per process.
#include <algorithm>
#include <fstream>
#include <vector>

#include "graph/graphsettings.h"
#include "platform/ini.h"
#include "platform/stringpath.h"
#include "support/gui.h"

namespace {

// One test: the record is loaded once per process, so every check shares that first load.
TEST(GraphSettingsLoad, DefaultsStoredValuesWriteBackAndLoadedOnce)
{
    const std::string path = tellan::test::GuiEnvironment::profile().systemIni().string();
    {
        std::ofstream f(path);
        f << "; the engine's settings\n"
             "[Other]\nFont=Nope\n"
             "[graph.dll]\n"
             "font=Verdana\n"
             "Font size=11\n"
             "AntiAliasing=1\n"
             "Colore griglia=255\n"
             "ResGauge Title Font=Arial\n"
             "ResGauge Show Stmnt Values=0\n";
    }
    GraphSettings& s = graphSettings();
    // Stored values win (names without regard to case).
    EXPECT_EQ(s.m_font, CString(L"Verdana"));
    EXPECT_EQ(s.m_fontSize, 11);
    EXPECT_TRUE(s.m_antiAliasing);
    EXPECT_EQ(s.m_gridColor, 255u);
    EXPECT_EQ(s.m_resTitleFont.face, CString(L"Arial"));
    EXPECT_EQ(s.m_resTitleFont.workFace, CString(L"Arial"));
    EXPECT_FALSE(s.m_resShowStmntValues);
    // Everything else is the built-in default.
    const GraphSettings d;
    EXPECT_EQ(s.m_frameGap, 3);
    EXPECT_EQ(s.m_legendGap, 4);
    EXPECT_EQ(s.m_tickLabelGap, 2);
    EXPECT_EQ(s.m_tickLength, 5);
    EXPECT_EQ(s.m_axisPenSize, 1);
    EXPECT_EQ(s.m_curvePointSize, 4);
    EXPECT_EQ(s.m_objMinSize, 5);
    EXPECT_EQ(s.m_objFontSize, 8);
    EXPECT_EQ(s.m_tickMinGap, 4);
    EXPECT_EQ(s.m_resWidth, 0);
    EXPECT_FALSE(s.m_resDynamicScale);
    EXPECT_EQ(s.m_barWidth, 8);
    EXPECT_EQ(s.m_segmentMarkHalf, 4);
    EXPECT_EQ(s.m_roundIndicatorColor, 0xFF0000u);
    EXPECT_EQ(s.m_roundInstrumColor, 0u);
    EXPECT_EQ(s.m_roundPenSize, 1);
    EXPECT_EQ(s.m_roundIndicatorWidth, 15);
    EXPECT_EQ(s.m_resTitleFont.size, 10);
    EXPECT_EQ(s.m_resTextFont.face, CString(L"Tahoma"));
    EXPECT_EQ(s.m_resTextFont.workFace, CString(L"Tahoma"));
    EXPECT_EQ(s.m_resTextFont.size, 8);
    EXPECT_EQ(s.m_resMeasuredFont.size, 12);
    EXPECT_EQ(s.m_resStmntValFont.size, 8);
    EXPECT_EQ(s.m_resInterleave, 2);
    EXPECT_EQ(s.m_resPenSize, 1);
    EXPECT_EQ(s.m_resTargetWidth, 5);
    EXPECT_EQ(s.m_resBorderColor, 0u);
    EXPECT_EQ(s.m_resBarColor, 0xFF0000u);
    EXPECT_TRUE(s.m_resAutoBarColor);
    EXPECT_EQ(d.m_font, CString(L"Tahoma"));
    EXPECT_EQ(d.m_gridColor, 0xC0C0C0u);

    // Missing keys were written back with their defaults; stored ones kept; the other
    // section and the comment untouched.
    CIni ini(FromUtf8(path));
    CStringArray names;
    EXPECT_EQ(ini.GetEntryNames(names, L"Graph.DLL"), 36);
    EXPECT_EQ(ini.GetProfileStringW(L"Graph.DLL", L"Font", L"?"), CString(L"Verdana"));
    EXPECT_EQ(ini.GetProfileIntW(L"Graph.DLL", L"Distanza dalla cornice", -1), 3);
    EXPECT_EQ(ini.GetProfileIntW(L"Graph.DLL", L"Colore griglia", -1), 255);
    EXPECT_EQ(ini.GetProfileIntW(L"Graph.DLL", L"RoundGauge Indicator Color", -1), 0xFF0000);
    EXPECT_EQ(ini.GetProfileStringW(L"Graph.DLL", L"ResGauge StmntVal Font", L"?"), CString(L"Tahoma"));
    EXPECT_EQ(ini.GetProfileIntW(L"Graph.DLL", L"ResGauge Automatic Bar Color", -1), 1);
    EXPECT_EQ(ini.GetProfileStringW(L"Other", L"Font", L"?"), CString(L"Nope"));
    // Every key under its own name, in the order read, with its default (stored ones kept).
    const std::pair<const wchar_t*, const wchar_t*> written[] = {
        {L"font", L"Verdana"},
        {L"Font size", L"11"},
        {L"Distanza dalla cornice", L"3"},
        {L"Distanza testo-legenda", L"4"},
        {L"Distanza tra tacca e valore", L"2"},
        {L"Lunghezza tacca di graduazione", L"5"},
        {L"Dimensione penna assi", L"1"},
        {L"Colore griglia", L"255"},
        {L"Dimensione punti curva", L"4"},
        {L"Dimensione minima GObjects", L"5"},
        {L"Font size GObjects", L"8"},
        {L"Distanza minima tra due tacche", L"4"},
        {L"ResGauge Predefined Width", L"0"},
        {L"ResGauge Dynamic Scale", L"0"},
        {L"Istogram Bar Width", L"8"},
        {L"Codine segmenti", L"4"},
        {L"RoundGauge Indicator Color", L"16711680"},
        {L"RoundGauge Instrum Color", L"0"},
        {L"RoundGauge Pen Size", L"1"},
        {L"RoundGauge Indicator Width", L"15"},
        {L"AntiAliasing", L"1"},
        {L"ResGauge Title Font", L"Arial"},
        {L"ResGauge Title Font size", L"10"},
        {L"ResGauge Text Font", L"Tahoma"},
        {L"ResGauge Text Font size", L"8"},
        {L"ResGauge Measured Font", L"Tahoma"},
        {L"ResGauge Measured Font size", L"12"},
        {L"ResGauge StmntVal Font", L"Tahoma"},
        {L"ResGauge StmntVal Font size", L"8"},
        {L"ResGauge interleave", L"2"},
        {L"ResGauge Pen Size", L"1"},
        {L"ResGauge Target width", L"5"},
        {L"ResGauge Border Color", L"0"},
        {L"ResGauge Bar Color", L"16711680"},
        {L"ResGauge Show Stmnt Values", L"0"},
        {L"ResGauge Automatic Bar Color", L"1"},
    };
    // Stored keys keep their lines; the missing ones follow in the order they were read.
    const std::vector<std::wstring> stored = {L"font", L"Font size", L"AntiAliasing", L"Colore griglia",
                                              L"ResGauge Title Font", L"ResGauge Show Stmnt Values"};
    std::vector<std::wstring> expectedOrder = stored;
    for (const auto& [key, value] : written) {
        EXPECT_EQ(ini.GetProfileStringW(L"Graph.DLL", key, L"?"), CString(value)) << ToUtf8(key);
        if (std::find(stored.begin(), stored.end(), std::wstring(key)) == stored.end())
            expectedOrder.emplace_back(key);
    }
    ASSERT_EQ(names.size(), expectedOrder.size());
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(std::wstring(names[i]), expectedOrder[i]) << i << " " << ToUtf8(names[i]);

    // Loaded once: later changes of the file do not reach the record.
    ini.WriteProfileInt(L"Graph.DLL", L"Font size", 20);
    EXPECT_EQ(graphSettings().m_fontSize, 11);

    // The anti-aliasing switch is process-wide and not written back.
    EXPECT_TRUE(graphAntiAliasing(false));
    EXPECT_FALSE(graphAntiAliasing(true));
    EXPECT_TRUE(graphSettings().m_antiAliasing);
    EXPECT_EQ(ini.GetProfileIntW(L"Graph.DLL", L"AntiAliasing", -1), 1);
    graphAntiAliasing(false);
    EXPECT_EQ(ini.GetProfileIntW(L"Graph.DLL", L"AntiAliasing", -1), 1);
}

} // namespace
