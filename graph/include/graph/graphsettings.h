// The engine's library-wide settings, read once from section "Graph.DLL" of the system
// profile file (missing keys are written back with their defaults).
#pragma once

#include "Graph_export.h"
#include "platform/wintypes.h"

// One result-gauge font: the face as configured, the face the gauge works with (it may
// replace it at run time and restore it from the configured one) and the size in points.
struct GaugeFontSetting
{
    CString face;
    CString workFace;
    int size = 8;
};

// Sizes and distances are in screen pixels (scaled for printers where used), font sizes in
// points, colours COLORREF.  Member initialisers are the built-in defaults.
struct GRAPH_EXPORT GraphSettings
{
    CString m_font = L"Tahoma";          // "Font"
    int m_fontSize = 8;                  // "Font size"
    int m_frameGap = 3;                  // "Distanza dalla cornice"
    int m_legendGap = 4;                 // "Distanza testo-legenda"
    int m_tickLabelGap = 2;              // "Distanza tra tacca e valore"
    int m_tickLength = 5;                // "Lunghezza tacca di graduazione"
    int m_axisPenSize = 1;               // "Dimensione penna assi"
    COLORREF m_gridColor = 0xC0C0C0;     // "Colore griglia"
    int m_curvePointSize = 4;            // "Dimensione punti curva"
    int m_objMinSize = 5;                // "Dimensione minima GObjects"
    int m_objFontSize = 8;               // "Font size GObjects"
    int m_tickMinGap = 4;                // "Distanza minima tra due tacche"
    int m_resWidth = 0;                  // "ResGauge Predefined Width"
    bool m_resDynamicScale = false;      // "ResGauge Dynamic Scale"
    int m_barWidth = 8;                  // "Istogram Bar Width"
    int m_segmentMarkHalf = 4;           // "Codine segmenti"
    COLORREF m_roundIndicatorColor = 0xFF0000; // "RoundGauge Indicator Color"
    COLORREF m_roundInstrumColor = 0x000000;   // "RoundGauge Instrum Color"
    int m_roundPenSize = 1;              // "RoundGauge Pen Size"
    int m_roundIndicatorWidth = 15;      // "RoundGauge Indicator Width"
    bool m_antiAliasing = false;         // "AntiAliasing"
    GaugeFontSetting m_resTitleFont{L"Tahoma", L"Tahoma", 10};    // "ResGauge Title Font", "... size"
    GaugeFontSetting m_resTextFont{L"Tahoma", L"Tahoma", 8};      // "ResGauge Text Font", "... size"
    GaugeFontSetting m_resMeasuredFont{L"Tahoma", L"Tahoma", 12}; // "ResGauge Measured Font", "... size"
    GaugeFontSetting m_resStmntValFont{L"Tahoma", L"Tahoma", 8};  // "ResGauge StmntVal Font", "... size"
    int m_resInterleave = 2;             // "ResGauge interleave"
    int m_resPenSize = 1;                // "ResGauge Pen Size"
    int m_resTargetWidth = 5;            // "ResGauge Target width"
    COLORREF m_resBorderColor = 0x000000; // "ResGauge Border Color"
    COLORREF m_resBarColor = 0xFF0000;   // "ResGauge Bar Color"
    bool m_resShowStmntValues = true;    // "ResGauge Show Stmnt Values"
    bool m_resAutoBarColor = true;       // "ResGauge Automatic Bar Color"

    // Reads every key in the documented order from the system profile file, writing back
    // the missing ones; current values are the defaults.
    void Load();
};

// The library's application object: holds the process's settings record.
class GRAPH_EXPORT CGraphApp
{
public:
    // Loads the settings record; TRUE.
    BOOL InitInstance();
    GraphSettings m_settings;
};

// The process's application object; its settings are loaded on first use, once.
GRAPH_EXPORT CGraphApp& graphApp();
// The process's settings record (loaded on first use).  Tests may assign GraphSettings{} to
// go back to the built-in defaults.
GRAPH_EXPORT GraphSettings& graphSettings();

// Sets "AntiAliasing" for the process (not written to the file); returns the previous value.
GRAPH_EXPORT bool graphAntiAliasing(bool on);
