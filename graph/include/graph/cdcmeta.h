// The engine's drawing layer: the device-context wrapper, colour flags, text styles and
// fonts, device scaling and styled pens.
#pragma once

#include "Graph_export.h"
#include "graph/graphsettings.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/scoped.h"

// Colour flags above the 24 colour bits of a COLORREF, resolved at drawing time.
constexpr DWORD GCOLOR_AUTO = 0x04000000; // the system colour on screen, black/white on paper
constexpr DWORD GCOLOR_NONE = 0x02000000; // no fill, transparent text background
constexpr DWORD GCOLOR_MASK = 0xF9FFFFFF; // clears both flags

// Lines, text, frames: COLOR_WINDOWTEXT on screen, black when printing, else the colour.
GRAPH_EXPORT COLORREF ResolveTextColor(COLORREF c, bool printing);
// Backgrounds: COLOR_WINDOW on screen, white when printing, else the colour.
GRAPH_EXPORT COLORREF ResolveBackColor(COLORREF c, bool printing);

// Text attribute bits that shape the font (higher bits place chart-object labels).
constexpr DWORD GTXT_ITALIC = 0x01;
constexpr DWORD GTXT_BOLD = 0x02;      // weight 700, wins over GTXT_THIN
constexpr DWORD GTXT_VERT90 = 0x04;    // rotated 90 degrees, reading upwards
constexpr DWORD GTXT_THIN = 0x08;      // weight 100
constexpr DWORD GTXT_VERT270 = 0x10;   // rotated 270 degrees, wins over GTXT_VERT90
constexpr DWORD GTXT_UNDERLINE = 0x20;

// A text style: text, face, size in points, attribute word.
class GRAPH_EXPORT G_graphText
{
public:
    G_graphText();                                  // empty text, the settings' face and size
    G_graphText(const G_graphText& other);
    G_graphText& operator=(const G_graphText& other);
    ~G_graphText();

    // face null -> setting "Font"; size below 1 -> setting "Font size"
    void SetFont(const wchar_t* face, int size, DWORD attr);
    void SetText(const wchar_t* text);              // null -> empty
    void Set(const wchar_t* text, const wchar_t* face, int size, DWORD attr);
    void SetAttr(DWORD attr) { m_dwAttr = attr; }

    const CString& GetText() const { return m_strText; }
    const CString& GetFace() const { return m_strFace; }
    int GetSize() const { return m_nSize; }
    DWORD GetAttr() const { return m_dwAttr; }

private:
    CString m_strText;
    CString m_strFace;
    int m_nSize;
    DWORD m_dwAttr;
};

// One font in use: created for a device from a text style, selected with its colours and
// deselected again (Deselect must run before destruction).
class GRAPH_EXPORT CFontEx
{
public:
    CFontEx();
    CFontEx(CDC* dc, const G_graphText& style);
    virtual ~CFontEx();
    CFontEx(const CFontEx&) = delete;
    CFontEx& operator=(const CFontEx&) = delete;

    // Returns whether the object holds a font; an existing font only re-reads its metrics.
    bool Create(CDC* dc, const wchar_t* face, int size, DWORD attr);
    void Select(CDC* dc);
    void SelectWithTextColor(CDC* dc, COLORREF text);
    void SelectWithColors(CDC* dc, COLORREF text, COLORREF back);
    // Restores what the selections saved and selects the stock SYSTEM_FONT.
    void Deselect(CDC* dc);

    const TEXTMETRICW& Metrics() const { return m_tm; }
    const LOGFONTW& LogFont() const { return m_lf; }
    DWORD GetAttr() const { return m_dwAttr; }
    bool IsRotated() const { return m_bRotated; }
    bool IsCreated() const { return m_font.GetSafeHandle() != nullptr; }
    CFont* GetFont() { return &m_font; }

private:
    LOGFONTW m_lf;
    TEXTMETRICW m_tm;
    DWORD m_dwAttr = 0;
    COLORREF m_crOldText = GCOLOR_AUTO;  // GCOLOR_AUTO: nothing saved
    COLORREF m_crOldBk = GCOLOR_AUTO;
    int m_nOldGM = 0;                    // 0: nothing saved
    bool m_bRotated = false;
    CFont m_font;
};

// A device-context wrapper for one drawing call: shares the caller's device handles, saves
// the caller's state and restores it at the end, whatever the drawing selected.
class GRAPH_EXPORT CDCMeta : public CDC
{
public:
    explicit CDCMeta(CDC* dc);
    ~CDCMeta() override;

    bool IsMonochrome() const;
    // Outline top-left -> top-right -> bottom-right -> bottom-left -> top-left, current pen.
    void DrawRectOutline(const CRect& r);
    // Anti-aliased one-pixel line from the current position to (x, y), end point excluded;
    // the current position becomes (x, y).  Pixels are written, not blended, against `back`.
    void AALineTo(int x, int y, COLORREF line, COLORREF back);
    void AALineTo(CPoint p, COLORREF line, COLORREF back) { AALineTo(p.x, p.y, line, back); }
    static COLORREF BlendColor(COLORREF a, COLORREF b, BYTE f);
    // Tints the pixels of the rectangle whose colour is exactly `back`; nothing on a
    // monochrome device.  On a printer (no read-back) the tint is laid over at alpha/255.
    void TranslucentFillRect(int x1, int y1, int x2, int y2, COLORREF tint, COLORREF back, BYTE alpha);
    // A new bitmap with a copy of the device pixels under r; the caller deletes it.
    // Null when it cannot be made or the device cannot be read back.
    CBitmap* CopyToBitmap(const CRect& r);

    CDC* GetCallerDC() const { return m_pDC; }

private:
    void plotAA(int x, int y, int w, COLORREF line, COLORREF back);

    CDC* m_pDC;
    tellan::gdi::ScopedSaveDC m_saved; // the caller's state, restored when the wrapper ends
};

// Screen pixels to device pixels: v on screen; when printing v x device dpi / screen dpi,
// truncated toward zero.  ScaleXY takes the larger of the two axes.
GRAPH_EXPORT int ScaleX(CDC* dc, int v);
GRAPH_EXPORT int ScaleY(CDC* dc, int v);
GRAPH_EXPORT int ScaleXY(CDC* dc, int v);

// Style 0 solid (cosmetic); 1 dashes, 2 dots, 3 dash-dot (geometric, user dash patterns);
// width ScaleXY(dc, width).
GRAPH_EXPORT void CreateStylePen(CPen& pen, CDC* dc, int style, int width, COLORREF c);
