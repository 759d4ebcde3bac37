// Chart objects: markers, texts, segments, reference lines, translucent bands and projections,
// placed by data values and drawn by the curve they belong to.
#pragma once

#include <memory>
#include <vector>

#include "Graph_export.h"
#include "graph/cdcmeta.h"

class G_Curve;
class G_AsseX;
class G_AsseY;

// Placement bits of an object's label, above the font bits of the text attribute word.
constexpr DWORD GTXT_CENTER = 0x40; // centred horizontally
constexpr DWORD GTXT_RIGHT = 0x80;  // right-aligned to the marker's right edge
constexpr DWORD GTXT_ABOVE = 0x100; // text object: always above
constexpr DWORD GTXT_BELOW = 0x200; // text object: always below

class GRAPH_EXPORT G_Obj
{
public:
    // Of type int, so that any number a caller casts is a value: an unnamed type draws its label only.
    enum ObjType : int {
        GO_SQUARE = 0,
        GO_CIRCLE = 1,
        GO_DIAMOND = 2,
        GO_ARROW = 3,
        GO_BITMAP = 4,
        GO_TEXT = 5,
        GO_HSEGMENT = 6,
        GO_VSEGMENT = 7,
        GO_PROJECTION = 8,
        GO_STAR = 9,
        GO_POLYGON = 10,
        GO_VLINE = 11,
        GO_HLINE = 12,
        GO_VAREA = 13,
        GO_HAREA = 14,
        GO_PROJECTION_AREA = 15,
    };
    // Label placement chosen by the drawer: automatic, fixed (markers: above), above.
    enum gobjPosition : int { GP_AUTO = 0, GP_FIXED = 1, GP_ABOVE = 2 };

    explicit G_Obj(ObjType type = GO_CIRCLE, const wchar_t* text = nullptr);
    G_Obj(const G_Obj& other);
    G_Obj& operator=(const G_Obj& other);
    ~G_Obj();

    void ObjectType(ObjType t) { m_type = t; }
    void Style(DWORD fore, DWORD back, int size);
    void PenStyle(int style, int width)
    {
        m_penStyle = style;
        m_penWidth = width;
    }
    void SetText(const wchar_t* t) { m_text = t ? t : L""; }
    void TextStyle(const wchar_t* face, int size, DWORD attr) { m_textStyle.SetFont(face, size, attr); }
    void TextAttr(DWORD attr) { m_textStyle.SetAttr(attr); }
    void Hide(bool hide) { m_bHidden = hide; }
    void SetPos(double p1, double p2)
    {
        m_p1 = p1;
        m_p2 = p2;
    }
    void SetPos(double p1, double p2, double p3)
    {
        SetPos(p1, p2);
        m_p3 = p3;
    }
    bool SetUserPoly(int n, const CPoint* pts);
    void SetBitmap(HBITMAP bmp);

    // Read access for the application and for tests.
    ObjType GetType() const { return m_type; }
    int GetSize() const { return m_size; }
    int GetHalfSize() const { return m_half; }
    bool IsHidden() const { return m_bHidden; }
    const CString& GetText() const { return m_text; }
    CPoint GetPixelPos() const { return m_pt; }
    int GetPolyCount() const { return m_nPoly; }

protected:
    friend class G_Curve;

    bool prepare_plot(G_Curve* curve, G_AsseX* X, G_AsseY* Y);
    void draw(CDCMeta* dc, G_AsseX* X, G_AsseY* Y, const CRect* outer, const CRect* plot, DWORD fore, DWORD back,
              gobjPosition pos);
    void draw(CDCMeta* dc, CPoint pt, G_AsseX* X, G_AsseY* Y, const CRect* outer, const CRect* plot, DWORD fore,
              DWORD back, gobjPosition pos);

private:
    void draw_shape(CDCMeta* dc, G_AsseX* X, G_AsseY* Y, const CRect* plot, COLORREF colour, DWORD back, bool above);
    void draw_diamond(CDCMeta* dc, CPoint pt);
    // The part of the plot the scales cover: up to the top of the y scale and the right end of
    // the x scale, which lie a few pixels inside the plot when its length is no multiple of
    // the tick count.  Lines and bands across the plot stop there, as the curves do.
    static CRect area_scale(const CRect* plot, G_AsseX* X, G_AsseY* Y);
    void draw_text(CDCMeta* dc, CPoint pt, const CRect* outer, const CRect* plot, bool above);
    void free_poly();

    ObjType m_type = GO_CIRCLE;
    DWORD m_fore = GCOLOR_AUTO;
    DWORD m_back = GCOLOR_NONE;
    CString m_text;
    double m_p1 = 0, m_p2 = 0, m_p3 = 0;
    int m_size = 0;
    int m_half = 0;
    std::unique_ptr<CBitmap> m_bitmap;
    G_graphText m_textStyle;
    CPoint m_pt;
    int m_pt2 = 0;
    int m_nPoly = 0;
    CPoint* m_correctedPoly = nullptr;
    CPoint* m_Poly = nullptr;
    int m_penStyle = 0;
    int m_penWidth = 1;
    bool m_bHidden = false;
};
