// Curve data (owned, referred, strided, appended), projection with clipping, automatic
// colours and markers, chart objects' configuration.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "graph_support.h"
#include "platform/diag.h"

using namespace gtest_graph;

// The capacities fit points held, plus points added, plus 1000: 0 + 1 + 1000 = 1001 for the first
// point and 1000 + 1 + 1000 = 2001 later.
TEST(CurveData, AppendingGrowsByAThousand)
{
    G_Curve c;
    EXPECT_FALSE(c.OwnsData());
    c.AddPoint(0, 0);
    EXPECT_TRUE(c.OwnsData());
    EXPECT_EQ(c.GetCapacity(), 1001);
    // Point 0 is already in, so this ends at 1000 points in 1001 slots. The next append grows the
    // arrays although one slot is still free.
    for (int i = 1; i < 1000; ++i) c.AddPoint(i, 2.0 * i);
    EXPECT_EQ(c.GetCapacity(), 1001);
    c.AddPoint(1000, 2000); // the 1001st point
    EXPECT_EQ(c.GetCapacity(), 2001);
    EXPECT_EQ(c.GetCount(), 1001);
    // Index 999 was written before the arrays grew and index 1000 after, so the two reads check
    // that growing kept the old values and stored the new one in place.
    EXPECT_DOUBLE_EQ(c.GetY(999), 1998);
    EXPECT_DOUBLE_EQ(c.GetX(1000), 1000);
    const double xs[] = {1, 2, 3}, ys[] = {4, 5, 6};
    c.AddPoints(3, xs, ys);
    EXPECT_EQ(c.GetCount(), 1004);
    EXPECT_DOUBLE_EQ(c.GetY(1003), 6);
    // Reading past the points (the arrays hold more) or before them is an index error.
    EXPECT_THROW(c.GetY(1004), CInvalidArgException);
    EXPECT_THROW(c.GetX(-1), CInvalidArgException);
    // A curve without data has no valid index, so even 0 throws.
    EXPECT_THROW(G_Curve().GetX(0), CInvalidArgException);
}

TEST(CurveData, OwnedReferredAndStrided)
{
    double x[] = {1, 2, 3}, y[] = {10, 20, 30};
    G_Curve copied, referred;
    // The last argument decides ownership: true copies the values, false keeps the caller's
    // pointers. The write to y[1] below therefore shows up in referred and not in copied, and the
    // caller's arrays must outlive referred.
    copied.SetData(3, x, y, nullptr, nullptr, nullptr, true);
    referred.SetData(3, x, y, nullptr, nullptr, nullptr, false);
    y[1] = 99;
    EXPECT_DOUBLE_EQ(copied.GetY(1), 20);
    EXPECT_DOUBLE_EQ(referred.GetY(1), 99);
    // The append is dropped without an exception, so a caller notices it only through the
    // unchanged count.
    referred.AddPoint(4, 40); // the caller's arrays are not the curve's to grow
    EXPECT_EQ(referred.GetCount(), 3);
    EXPECT_FALSE(referred.OwnsData());

    // The int between the doubles keeps t and v from forming plain arrays. The curve gets the
    // address of each field in the first record and steps by sizeof(Rec) bytes, so GetX(2) reads
    // recs[2].t, 2.5.
    struct Rec { double t; int flag; double v; };
    const Rec recs[] = {{0.5, 1, 5}, {1.5, 0, 6}, {2.5, 1, 7}};
    G_Curve strided;
    strided.SetDataFromStruct(3, sizeof(Rec), &recs[0].t, &recs[0].v, nullptr, nullptr, nullptr, false);
    EXPECT_EQ(strided.GetStride(), int(sizeof(Rec)));
    EXPECT_DOUBLE_EQ(strided.GetX(2), 2.5);
    EXPECT_DOUBLE_EQ(strided.GetY(1), 6);
    strided.AddPoint(9, 9);
    EXPECT_EQ(strided.GetCount(), 3);
    G_Curve strideCopy;
    strideCopy.SetDataFromStruct(3, sizeof(Rec), &recs[0].t, &recs[0].v, nullptr, nullptr, nullptr, true);
    // Copying gathers the fields into the curve's own arrays, so the record stride is gone and 0
    // stands for plain consecutive doubles.
    EXPECT_EQ(strideCopy.GetStride(), 0);
    EXPECT_TRUE(strideCopy.OwnsData());
    EXPECT_DOUBLE_EQ(strideCopy.GetY(2), 7);
    // Packed records put the doubles off their alignment (the sanitizer builds check the reads).
#pragma pack(push, 1)
    struct Packed { char tag; double t; double v; };
#pragma pack(pop)
    // With packing of 1 a record takes 17 bytes: t sits at offset 1 and v at 9, and the second
    // record's t at 18. Reading these through an ordinary double access would be undefined
    // behaviour, both in place and while copying.
    const Packed packed[] = {{'a', 1.5, 3}, {'b', 2.5, 4}};
    G_Curve unaligned, unalignedCopy;
    unaligned.SetDataFromStruct(2, sizeof(Packed), &packed[0].t, &packed[0].v, nullptr, nullptr, nullptr, false);
    unalignedCopy.SetDataFromStruct(2, sizeof(Packed), &packed[0].t, &packed[0].v, nullptr, nullptr, nullptr, true);
    EXPECT_DOUBLE_EQ(unaligned.GetX(1), 2.5);
    EXPECT_DOUBLE_EQ(unalignedCopy.GetY(1), 4);

    // Copies: an owning curve is copied deeply, a referring one shares, a strided one refers.
    G_Curve deep(copied), shared(referred), records(strided);
    EXPECT_TRUE(deep.OwnsData());
    // Written after the copies were made: shared sees 77 because it still points at y, while deep
    // keeps the 30 that copied had stored.
    y[2] = 77;
    EXPECT_DOUBLE_EQ(shared.GetY(2), 77);
    EXPECT_DOUBLE_EQ(deep.GetY(2), 30);
    EXPECT_EQ(records.GetStride(), int(sizeof(Rec)));
    EXPECT_DOUBLE_EQ(records.GetY(0), 5);
}

TEST(CurveData, RangesIncludeBoxSeriesAndSkipGaps)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN is skipped per series, not per point: x = 3 counts although its y is NaN, and 11 in e3
    // counts although its x is NaN. The y range thus runs from -2 in e1 to 11 in e3, wider than y
    // itself.
    const double x[] = {1, nan, 3}, y[] = {5, 6, nan}, e1[] = {-2, 0, 0}, e3[] = {0, 11, 0};
    CurveProbe box(L"box", CRV_BOX);
    box.SetData(3, x, y, e1, nullptr, e3, true);
    double min, max;
    box.rangeX(min, max);
    EXPECT_DOUBLE_EQ(min, 1);
    EXPECT_DOUBLE_EQ(max, 3);
    box.rangeY(min, max);
    EXPECT_DOUBLE_EQ(min, -2);
    EXPECT_DOUBLE_EQ(max, 11);
    CurveProbe empty;
    empty.rangeY(min, max);
    // With no data the range comes back inverted, minimum above maximum, so callers must test for
    // that before using it as a scale.
    EXPECT_DOUBLE_EQ(min, 1e50);
    EXPECT_DOUBLE_EQ(max, -1e50);
}

TEST(CurveProjection, ClippingTable)
{
    AxisX X;
    AxisY Y;
    X.setup(0, 10, 10, 100, 0);   // 10 px per unit from x = 0
    Y.setup(0, 10, 10, 100, 100); // 10 px per unit up from y = 100
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case { DWORD style; double x, y; bool valid, visible; int px, py; };
    // Pixels are 10 * x and 100 - 10 * y, clamped to 0..100. For y = 20 that gives -100, clamped
    // to 0: a line point becomes invisible, but a bar stays visible because its body still crosses
    // the plot. For y = -3 it gives 130, clamped to 100, and the bar is hidden too. Invalid points
    // also get a pixel, so callers must check the result and not the point.
    const Case cases[] = {
        {CRV_SOLID, 5, 5, true, true, 50, 50},
        {CRV_SOLID, 5, 20, true, false, 50, 0},     // above: clamped, line breaks
        {CRV_VBARS, 5, 20, true, true, 50, 0},      // bar clipped at the top
        {CRV_SOLID, 5, -3, true, false, 50, 100},
        {CRV_VBARS, 5, -3, true, false, 50, 100},
        {CRV_SOLID, 12, 5, true, false, 100, 50},
        {CRV_SOLID, -1, 5, true, false, 0, 50},
        {CRV_ZERO_GAP, 5, 0, false, false, 50, 100},
        {CRV_SOLID, 5, 0, true, true, 50, 100},
        // A NaN is a gap; an infinity is clamped at its end like any value beyond the range.
        {CRV_SOLID, nan, 5, false, false, 0, 50},
        {CRV_SOLID, 5, nan, false, false, 50, 100},
        {CRV_SOLID, 5, inf, true, false, 50, 0},
        {CRV_VBARS, 5, inf, true, true, 50, 0}, // a bar to +inf is clipped at the top
        {CRV_SOLID, 5, -inf, true, false, 50, 100},
        {CRV_VBARS, 5, -inf, true, false, 50, 100},
        {CRV_SOLID, inf, 5, true, false, 100, 50},
        {CRV_SOLID, -inf, 5, true, false, 0, 50},
    };
    for (const Case& c : cases) {
        CurveProbe curve(nullptr, c.style);
        CPoint pt;
        // Starts as true so that an expected false proves the call wrote it.
        bool visible = true;
        EXPECT_EQ(curve.getCurvePoint(c.x, c.y, &X, &Y, &pt, &visible), c.valid) << c.style << " " << c.x << "," << c.y;
        EXPECT_EQ(visible, c.visible) << c.style << " " << c.x << "," << c.y;
        EXPECT_EQ(pt, CPoint(c.px, c.py)) << c.style << " " << c.x << "," << c.y;
    }
    CurveProbe curve;
    CPoint pt;
    bool visible;
    // A bad index here returns false and adds one diagnostic report, where GetX throws. Comparing
    // with the count taken before keeps reports from earlier tests out of the check.
    const int before = diagReportCount();
    EXPECT_FALSE(curve.getCurvePoint(-1L, &X, &Y, &pt, &visible));
    EXPECT_EQ(diagReportCount(), before + 1); // "n>=0"
}

TEST(CurveStyle, PaletteAndMarkerSequences)
{
    const COLORREF palette[16] = {
        RGB(0, 0, 255),   RGB(255, 0, 0),     RGB(0, 255, 0),   RGB(0, 0, 0),     RGB(128, 0, 128), RGB(255, 0, 255),
        RGB(128, 0, 0),   RGB(0, 128, 0),     RGB(128, 128, 0), RGB(0, 0, 128),   RGB(0, 128, 128), RGB(128, 128, 128),
        RGB(192, 192, 192), RGB(255, 255, 0), RGB(0, 255, 255), RGB(255, 255, 255),
    };
    for (int c = 0; c < 16; ++c) EXPECT_EQ(CurveAutoColor(c), palette[c]) << c;
    // Colours repeat after 16 and markers after 4: curve 33 gets colour 33 - 32 = 1, and curve 5
    // gets marker 1, the circle.
    EXPECT_EQ(CurveAutoColor(16), CurveAutoColor(0));
    EXPECT_EQ(CurveAutoColor(33), CurveAutoColor(1));
    const G_Obj::ObjType markers[4] = {G_Obj::GO_SQUARE, G_Obj::GO_CIRCLE, G_Obj::GO_DIAMOND, G_Obj::GO_STAR};
    for (int c = 0; c < 8; ++c) EXPECT_EQ(CurveAutoMarker(c), markers[c % 4]) << c;

    G_Curve fresh;
    EXPECT_EQ(fresh.GetStyle(), CRV_SOLID);
    EXPECT_EQ(fresh.GetColor(), GCOLOR_AUTO);
    // This is the type a plain G_Obj starts with, not the automatic marker of curve 0, which is
    // the square.
    EXPECT_EQ(fresh.Marker().GetType(), G_Obj::GO_CIRCLE);
    EXPECT_EQ(fresh.ValueLabel().GetType(), G_Obj::GO_TEXT);
}

TEST(ChartObjects, SizesPolygonsAndCopies)
{
    G_Obj o;
    EXPECT_EQ(o.GetType(), G_Obj::GO_CIRCLE);
    o.Style(RGB(1, 2, 3), RGB(1, 2, 3), 2);
    EXPECT_EQ(o.GetSize(), 5); // never below "Dimensione minima GObjects"
    // Half of 5 in whole pixels is 2.
    EXPECT_EQ(o.GetHalfSize(), 2);
    o.Style(0, 0, 12);
    EXPECT_EQ(o.GetHalfSize(), 6);

    G_Obj text(G_Obj::GO_TEXT, L"label");
    // A refused polygon leaves a text object as it was, type included.
    EXPECT_FALSE(text.SetUserPoly(0, nullptr));
    EXPECT_EQ(text.GetType(), G_Obj::GO_TEXT);
    const CPoint tri[] = {{0, -5}, {5, 5}, {-5, 5}};
    EXPECT_TRUE(text.SetUserPoly(3, tri));
    EXPECT_EQ(text.GetType(), G_Obj::GO_POLYGON);
    // Three points go in and the stored count is one higher.
    EXPECT_EQ(text.GetPolyCount(), 4);
    G_Obj copy(text);
    EXPECT_EQ(copy.GetPolyCount(), 4);
    EXPECT_EQ(copy.GetText(), CString(L"label"));
    // Self-assignment must not free the polygon before copying it.
    copy = copy;
    EXPECT_EQ(copy.GetPolyCount(), 4);
    // Here the refusal has an effect: the old points are dropped, while the type stays polygon.
    EXPECT_FALSE(copy.SetUserPoly(0, tri));
    EXPECT_EQ(copy.GetPolyCount(), 0);
    EXPECT_EQ(copy.GetType(), G_Obj::GO_POLYGON);

    G_Curve c;
    G_Obj line(G_Obj::GO_HLINE);
    // A null object is ignored, which is why two objects are counted after three calls.
    c.Attach(nullptr, true);
    c.Attach(&line, false);
    c.Attach(&line, true);
    ASSERT_EQ(c.NumObjects(), 2);
    EXPECT_EQ(c.GetObject(0), &line);
    EXPECT_NE(c.GetObject(1), &line);
    EXPECT_EQ(c.GetObject(1)->GetType(), G_Obj::GO_HLINE);
    EXPECT_THROW(c.GetObject(2), CInvalidArgException);
    // Copying a curve follows the ownership of each object: the referred one is shared by pointer,
    // the owned one is duplicated, so the two curves never delete the same object.
    G_Curve copyCurve(c);
    EXPECT_EQ(copyCurve.GetObject(0), &line);
    EXPECT_NE(copyCurve.GetObject(1), c.GetObject(1));
}

// A curve referring to an object another curve owns, assigned to that curve: the object stays
// alive and owned by it (it was deleted before being attached again).
TEST(ChartObjects, AssignmentKeepsTheObjectsItRefersTo)
{
    G_Curve c;
    G_Obj mark(G_Obj::GO_TEXT, L"kept");
    c.Attach(&mark, true);
    // Attaching with true stored a copy, so the pointer has to be fetched from the curve; &mark is
    // a different object.
    G_Obj* owned = c.GetObject(0);
    G_Curve refers;
    refers.Attach(owned, false);
    refers.AddPoint(1, 2);
    // The incoming list holds a pointer that c itself owns, so c must not delete its old objects
    // before taking over the new list.
    c = refers;
    ASSERT_EQ(c.NumObjects(), 1);
    EXPECT_EQ(c.GetObject(0), owned);
    EXPECT_EQ(c.GetObject(0)->GetText(), CString(L"kept"));
    EXPECT_DOUBLE_EQ(c.GetY(0), 2);
    // The pointer in owned dangles from here on, so nothing may read through it.
    c = G_Curve(); // the object goes now, once
    EXPECT_EQ(c.NumObjects(), 0);
}
