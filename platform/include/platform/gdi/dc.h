// The drawing context: MFC's CDC and GDI objects over Qt, with GDI's pixel rules.
//
// What callers can rely on (see docs/gdi.md for the details and the rules per call):
// - Coordinates are device pixels (MM_TEXT); rectangles exclude their right and bottom edges.
// - LineTo draws from the current position up to, not including, the end point.
// - A DC's state (selected objects, colours, modes, alignment, clipping, current position)
//   lives in its HDC, so two CDC objects attached to one HDC share it; SaveDC/RestoreDC work
//   on that state.
// - Objects stay valid while selected, even when the owning C++ object is destroyed first.
// - Raster targets (QImage, memory bitmaps, window backing images) support pixel access,
//   BitBlt and TransparentBlt; a printer (PDF) cannot be read back (see CanReadPixels).
// - Drawing needs a QGuiApplication (fonts); all calls run on the thread that owns the DC.
#pragma once

#include <memory>

#include "platform/gdi/gdidefs.h"
#include "platform_gui_export.h"

class CDC;
class QImage;

namespace tellan::gdi {
struct GdiData;
}

// GDI's MulDiv: a * b / c rounded half away from zero, -1 when c is 0.
PLATFORM_GUI_EXPORT int MulDiv(int a, int b, int c);

// System colours: the classic Windows scheme, fixed so that drawings are reproducible.
PLATFORM_GUI_EXPORT COLORREF GetSysColor(int index);

// A stock object's handle (brushes, pens, fonts, DEFAULT_PALETTE); stock objects live forever.
PLATFORM_GUI_EXPORT HGDIOBJ GetStockObject(int index);
// Entries of a palette (DEFAULT_PALETTE: the 20 standard colours); returns the count copied.
PLATFORM_GUI_EXPORT UINT GetPaletteEntries(HPALETTE pal, UINT start, UINT count, LPPALETTEENTRY entries);

// Base of the GDI object wrappers.  The wrapper owns its object (shared with every DC that
// has it selected); DeleteObject drops the wrapper's share.  Not copyable, as in MFC.
class PLATFORM_GUI_EXPORT CGdiObject
{
public:
    CGdiObject() = default;
    virtual ~CGdiObject();
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;

    HGDIOBJ m_hObject = nullptr;

    HGDIOBJ GetSafeHandle() const { return m_hObject; }
    operator HGDIOBJ() const { return m_hObject; }
    BOOL DeleteObject();
    BOOL CreateStockObject(int index);

    // A wrapper for a handle created elsewhere; it does not own the object.  Valid until the
    // object is deleted (temporary, as MFC's FromHandle).
    static CGdiObject* FromHandle(HGDIOBJ h);

    // Implementation: the shared object behind the handle.
    const std::shared_ptr<tellan::gdi::GdiData>& data() const { return m_ref; }

protected:
    void attachData(std::shared_ptr<tellan::gdi::GdiData> d);
    std::shared_ptr<tellan::gdi::GdiData> m_ref;
    friend class CDC;
};

class PLATFORM_GUI_EXPORT CPen : public CGdiObject
{
public:
    CPen() = default;
    CPen(int style, int width, COLORREF color) { CreatePen(style, width, color); }
    CPen(int style, int width, const LOGBRUSH* brush, int styleCount = 0, const DWORD* styles = nullptr)
    {
        CreatePen(style, width, brush, styleCount, styles);
    }

    // Cosmetic when width is 0 or 1 (one pixel whatever the device); wider pens are geometric
    // with round ends and joins, as GDI makes them.
    BOOL CreatePen(int style, int width, COLORREF color);
    // ExtCreatePen: PS_COSMETIC or PS_GEOMETRIC with end cap, join and, for PS_USERSTYLE,
    // the dash pattern (on, off, ... in device pixels).
    BOOL CreatePen(int style, int width, const LOGBRUSH* brush, int styleCount = 0, const DWORD* styles = nullptr);

    operator HPEN() const { return static_cast<HPEN>(m_hObject); }
    static CPen* FromHandle(HPEN h);
};

class PLATFORM_GUI_EXPORT CBrush : public CGdiObject
{
public:
    CBrush() = default;
    explicit CBrush(COLORREF color) { CreateSolidBrush(color); }
    CBrush(int hatch, COLORREF color) { CreateHatchBrush(hatch, color); }

    BOOL CreateSolidBrush(COLORREF color);
    // 8 x 8 GDI hatch patterns aligned to the device origin; the gaps take the background
    // colour in OPAQUE mode and stay untouched in TRANSPARENT mode.
    BOOL CreateHatchBrush(int hatch, COLORREF color);
    BOOL CreateBrushIndirect(const LOGBRUSH* lb);

    operator HBRUSH() const { return static_cast<HBRUSH>(m_hObject); }
    static CBrush* FromHandle(HBRUSH h);
};

class PLATFORM_GUI_EXPORT CFont : public CGdiObject
{
public:
    // Face names that the system lacks ("Tahoma", "Arial", "MS Shell Dlg", ...) fall back to a
    // font of the same kind that is installed (DejaVu Sans, Serif or Sans Mono).
    BOOL CreateFontIndirect(const LOGFONTW* lf);
    BOOL CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic,
                    BYTE underline, BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision,
                    BYTE quality, BYTE pitchAndFamily, LPCTSTR face);
    // Height in tenths of a point for the device `dc` (or the screen when null).
    BOOL CreatePointFont(int pointSize10, LPCTSTR face, CDC* dc = nullptr);
    int GetLogFont(LOGFONTW* lf) const;

    operator HFONT() const { return static_cast<HFONT>(m_hObject); }
    static CFont* FromHandle(HFONT h);
};

// A device-dependent bitmap: 32-bit colour (or 1-bit monochrome when asked for), held as an
// image in memory.
class PLATFORM_GUI_EXPORT CBitmap : public CGdiObject
{
public:
    // Of the colour format of `dc` (a memory DC's current bitmap, else 32-bit colour).
    BOOL CreateCompatibleBitmap(CDC* dc, int width, int height);
    // bits may be null (the bitmap starts black); otherwise rows of 32-bit 0x00RRGGBB pixels
    // (bitsPerPixel 32) or of 1-bit pixels padded to 16 bits (bitsPerPixel 1), top row first.
    BOOL CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
    int GetBitmap(BITMAP* bm) const;
    CSize GetBitmapDimension() const;

    // A copy of the pixels (Format_RGB32); tests and image export.
    QImage toImage() const;
    // A bitmap made from an image (converted to 32-bit colour).
    BOOL CreateFromImage(const QImage& image);

    operator HBITMAP() const { return static_cast<HBITMAP>(m_hObject); }
    static CBitmap* FromHandle(HBITMAP h);
};

class PLATFORM_GUI_EXPORT CRgn : public CGdiObject
{
public:
    BOOL CreateRectRgn(int x1, int y1, int x2, int y2);
    BOOL CreateRectRgnIndirect(LPCRECT r);
    BOOL CreateEllipticRgn(int x1, int y1, int x2, int y2);
    BOOL CreatePolygonRgn(const POINT* points, int count, int fillMode);
    // The target must exist (for example CreateRectRgn(0, 0, 0, 0)), as in GDI.
    int CombineRgn(const CRgn* a, const CRgn* b, int mode);
    int CopyRgn(const CRgn* src);
    BOOL PtInRegion(int x, int y) const;
    BOOL PtInRegion(POINT p) const { return PtInRegion(p.x, p.y); }
    int GetRgnBox(LPRECT r) const;
    int OffsetRgn(int dx, int dy);

    operator HRGN() const { return static_cast<HRGN>(m_hObject); }
    static CRgn* FromHandle(HRGN h);
};

class PLATFORM_GUI_EXPORT CPalette : public CGdiObject
{
public:
    UINT GetPaletteEntries(UINT start, UINT count, LPPALETTEENTRY entries) const;
    int GetEntryCount() const;
    operator HPALETTE() const { return static_cast<HPALETTE>(m_hObject); }
    static CPalette* FromHandle(HPALETTE h);
};

// The device context.  A CDC made by CreateCompatibleDC (or a target class, platform/gdi/
// targets.h) owns its HDC and deletes it; Attach/Detach and the attribute/output handles
// behave as in MFC.
class PLATFORM_GUI_EXPORT CDC
{
public:
    CDC() = default;
    virtual ~CDC();
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    HDC m_hDC = nullptr;
    HDC m_hAttribDC = nullptr;
    BOOL m_bPrinting = FALSE;

    HDC GetSafeHdc() const { return m_hDC; }
    operator HDC() const { return m_hDC; }
    static CDC* FromHandle(HDC h);

    BOOL Attach(HDC h);
    HDC Detach();
    void SetAttribDC(HDC h) { m_hAttribDC = h; }
    void SetOutputDC(HDC h) { m_hDC = h; }
    void ReleaseAttribDC() { m_hAttribDC = nullptr; }
    void ReleaseOutputDC() { m_hDC = nullptr; }

    // A memory DC compatible with `dc` (the screen when null), holding a 1 x 1 monochrome
    // bitmap until one is selected.
    BOOL CreateCompatibleDC(CDC* dc);
    BOOL DeleteDC();

    // ---- state
    int SaveDC();                 // returns the new depth (1, 2, ...), 0 on failure
    BOOL RestoreDC(int saved);    // a depth from SaveDC, or -1 for the latest

    // ---- objects; each returns the object selected before (null on failure)
    CPen* SelectObject(CPen* pen);
    CBrush* SelectObject(CBrush* brush);
    CFont* SelectObject(CFont* font);
    CBitmap* SelectObject(CBitmap* bitmap); // memory DCs only
    int SelectObject(CRgn* rgn);            // as SelectClipRgn; returns the region type
    CGdiObject* SelectObject(CGdiObject* obj);
    CGdiObject* SelectStockObject(int index);
    CPen* GetCurrentPen() const;
    CBrush* GetCurrentBrush() const;
    CFont* GetCurrentFont() const;
    CBitmap* GetCurrentBitmap() const;

    // ---- attributes
    COLORREF SetTextColor(COLORREF c);
    COLORREF GetTextColor() const;
    COLORREF SetBkColor(COLORREF c);
    COLORREF GetBkColor() const;
    int SetBkMode(int mode);
    int GetBkMode() const;
    UINT SetTextAlign(UINT align);
    UINT GetTextAlign() const;
    int SetROP2(int rop);
    int GetROP2() const;
    int SetPolyFillMode(int mode);
    int GetPolyFillMode() const;
    // Stored and reported only: text rotation follows the font's escapement in either mode.
    int SetGraphicsMode(int mode);
    int GetGraphicsMode() const;

    // ---- lines
    CPoint MoveTo(int x, int y);  // returns the previous position
    CPoint MoveTo(POINT p) { return MoveTo(p.x, p.y); }
    BOOL LineTo(int x, int y);
    BOOL LineTo(POINT p) { return LineTo(p.x, p.y); }
    CPoint GetCurrentPosition() const;
    // Same pixels as MoveTo(p[0]) and LineTo(p[1..n-1]); the current position is kept.
    BOOL Polyline(const POINT* points, int count);
    // LineTo through every point; the current position ends at the last.
    BOOL PolylineTo(const POINT* points, int count);
    BOOL Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4);
    BOOL Arc(LPCRECT r, POINT start, POINT end);

    // ---- filled shapes: outline with the pen, interior with the brush
    BOOL Rectangle(int x1, int y1, int x2, int y2);
    BOOL Rectangle(LPCRECT r) { return Rectangle(r->left, r->top, r->right, r->bottom); }
    BOOL Ellipse(int x1, int y1, int x2, int y2);
    BOOL Ellipse(LPCRECT r) { return Ellipse(r->left, r->top, r->right, r->bottom); }
    BOOL Polygon(const POINT* points, int count);
    // Counterclockwise from the radial through start to the radial through end.
    BOOL Pie(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4);
    BOOL Pie(LPCRECT r, POINT start, POINT end);
    void FillRect(LPCRECT r, CBrush* brush);
    // As MFC: sets the background colour to `c` and leaves it so.
    void FillSolidRect(LPCRECT r, COLORREF c);
    void FillSolidRect(int x, int y, int cx, int cy, COLORREF c);
    void FrameRect(LPCRECT r, CBrush* brush);
    void Draw3dRect(LPCRECT r, COLORREF topLeft, COLORREF bottomRight);
    void Draw3dRect(int x, int y, int cx, int cy, COLORREF topLeft, COLORREF bottomRight);
    BOOL FillRgn(CRgn* rgn, CBrush* brush);
    BOOL PatBlt(int x, int y, int width, int height, DWORD rop);

    // ---- text
    BOOL TextOut(int x, int y, const CString& text) { return TextOut(x, y, text.c_str(), text.GetLength()); }
    BOOL TextOut(int x, int y, LPCTSTR text, int count);
    BOOL ExtTextOut(int x, int y, UINT options, LPCRECT r, const CString& text, LPINT widths = nullptr);
    BOOL ExtTextOut(int x, int y, UINT options, LPCRECT r, LPCTSTR text, UINT count, LPINT widths = nullptr);
    // DT_ formats: alignment, DT_SINGLELINE, DT_WORDBREAK, DT_NOPREFIX, DT_NOCLIP,
    // DT_CALCRECT, DT_END_ELLIPSIS, DT_EXPANDTABS.  Returns the height of the text.
    int DrawText(const CString& text, LPRECT r, UINT format) { return DrawText(text.c_str(), text.GetLength(), r, format); }
    int DrawText(LPCTSTR text, int count, LPRECT r, UINT format);
    CSize GetTextExtent(const CString& text) const { return GetTextExtent(text.c_str(), text.GetLength()); }
    CSize GetTextExtent(LPCTSTR text, int count) const;
    CSize GetOutputTextExtent(const CString& text) const { return GetTextExtent(text); }
    BOOL GetTextMetrics(LPTEXTMETRIC tm) const;

    // ---- pixels and blocks
    COLORREF SetPixel(int x, int y, COLORREF c);
    COLORREF SetPixel(POINT p, COLORREF c) { return SetPixel(p.x, p.y, c); }
    BOOL SetPixelV(int x, int y, COLORREF c);
    BOOL SetPixelV(POINT p, COLORREF c) { return SetPixelV(p.x, p.y, c); }
    // CLR_INVALID outside the device or the clipping region, and on a printer.
    COLORREF GetPixel(int x, int y) const;
    COLORREF GetPixel(POINT p) const { return GetPixel(p.x, p.y); }
    // The source must be a raster DC; the destination may be any DC.
    BOOL BitBlt(int x, int y, int width, int height, CDC* src, int xSrc, int ySrc, DWORD rop);
    BOOL StretchBlt(int x, int y, int width, int height, CDC* src, int xSrc, int ySrc, int srcWidth,
                    int srcHeight, DWORD rop);
    // Copies (stretching by nearest pixel) every source pixel whose colour is not `transparent`.
    BOOL TransparentBlt(int x, int y, int width, int height, CDC* src, int xSrc, int ySrc, int srcWidth,
                        int srcHeight, UINT transparent);

    // ---- clipping (device coordinates)
    int IntersectClipRect(int x1, int y1, int x2, int y2);
    int IntersectClipRect(LPCRECT r) { return IntersectClipRect(r->left, r->top, r->right, r->bottom); }
    int ExcludeClipRect(int x1, int y1, int x2, int y2);
    int ExcludeClipRect(LPCRECT r) { return ExcludeClipRect(r->left, r->top, r->right, r->bottom); }
    int SelectClipRgn(CRgn* rgn);               // null removes the clipping region
    int SelectClipRgn(CRgn* rgn, int mode);     // RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF, RGN_COPY
    int GetClipBox(LPRECT r) const;
    BOOL PtVisible(int x, int y) const;
    BOOL RectVisible(LPCRECT r) const;

    // ---- device
    // LOGPIXELSX/Y (96 on raster targets, the printer's resolution when printing), HORZRES,
    // VERTRES, BITSPIXEL, PLANES, NUMCOLORS (-1 for colour devices, 2 for monochrome ones),
    // TECHNOLOGY, RASTERCAPS, HORZSIZE, VERTSIZE, PHYSICAL*.
    int GetDeviceCaps(int index) const;
    BOOL IsPrinting() const { return m_bPrinting; }

    // ---- printing (printer DCs; no effect elsewhere)
    int StartDoc(LPCTSTR docName);
    int EndDoc();
    int StartPage();
    int EndPage();

    // ---- our extensions, for what GDI does not offer
    // Whether pixels can be read back (false on a printer).
    bool CanReadPixels() const;
    // Paints the rectangle with `c` at opacity alpha/255 over what is there (any target).
    BOOL FillAlphaRect(LPCRECT r, COLORREF c, BYTE alpha);
    // Anti-aliased polyline with the selected pen (width, dashes, caps), through Qt's
    // anti-aliasing; the current position is kept.
    BOOL PolylineAA(const POINT* points, int count);

private:
    template <class T> T* selectTyped(T* obj, int kind);
    CGdiObject* selectData(const std::shared_ptr<tellan::gdi::GdiData>& d);
};
