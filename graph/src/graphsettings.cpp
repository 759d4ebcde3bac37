// The settings record: read once per process from section "Graph.DLL" of the system profile
// file, writing the missing keys back with their built-in defaults.
#include "graph/graphsettings.h"

#include "graph_strings.h"
#include "platform/ini.h"
#include "platform/multires.h"

namespace {

// Resource ids of the section and of the keys, in the order they are read.
constexpr UINT kSection = 107;

} // namespace

void GraphSettings::Load()
{
    CMultiResHelper res(RES_MODULE, graphResModule(), false);
    CIni ini;
    ini.UseSystemFile();
    ini.ForceWriteDefaults();

    auto text = [&](UINT id, CString& v) { v = ini.GetProfileStringW(kSection, id, v.c_str()); };
    auto number = [&](UINT id, int& v) { v = ini.GetProfileIntW(kSection, id, v); };
    auto flag = [&](UINT id, bool& v) { v = ini.GetProfileIntW(kSection, id, v ? 1 : 0) != 0; };
    auto colour = [&](UINT id, COLORREF& v) { v = COLORREF(ini.GetProfileLong(kSection, id, long(v))); };
    auto gaugeFace = [&](UINT id, GaugeFontSetting& f) {
        text(id, f.face);
        f.workFace = f.face;
    };

    text(110, m_font);
    number(111, m_fontSize);
    number(109, m_frameGap);
    number(112, m_legendGap);
    number(130, m_tickLabelGap);
    number(113, m_tickLength);
    number(114, m_axisPenSize);
    colour(108, m_gridColor);
    number(103, m_curvePointSize);
    number(102, m_objMinSize);
    number(106, m_objFontSize);
    number(136, m_tickMinGap);
    number(105, m_resWidth);
    flag(104, m_resDynamicScale);
    number(131, m_barWidth);
    number(137, m_segmentMarkHalf);
    colour(133, m_roundIndicatorColor);
    colour(132, m_roundInstrumColor);
    number(135, m_roundPenSize);
    number(134, m_roundIndicatorWidth);
    flag(101, m_antiAliasing);
    gaugeFace(126, m_resTitleFont);
    number(127, m_resTitleFont.size);
    gaugeFace(124, m_resTextFont);
    number(125, m_resTextFont.size);
    gaugeFace(119, m_resMeasuredFont);
    number(120, m_resMeasuredFont.size);
    gaugeFace(128, m_resStmntValFont);
    number(129, m_resStmntValFont.size);
    number(118, m_resInterleave);
    number(121, m_resPenSize);
    number(123, m_resTargetWidth);
    colour(117, m_resBorderColor);
    colour(115, m_resBarColor);
    flag(122, m_resShowStmntValues);
    flag(116, m_resAutoBarColor);
}

BOOL CGraphApp::InitInstance()
{
    m_settings.Load();
    return TRUE;
}

CGraphApp& graphApp()
{
    // Loaded on first use rather than when the library is mapped, so that a program (or a
    // test) can choose the system profile file before the engine reads it.
    static CGraphApp app;
    static const bool loaded = app.InitInstance() != FALSE;
    (void)loaded;
    return app;
}

GraphSettings& graphSettings()
{
    return graphApp().m_settings;
}

bool graphAntiAliasing(bool on)
{
    GraphSettings& s = graphSettings();
    const bool previous = s.m_antiAliasing;
    s.m_antiAliasing = on;
    return previous;
}
