/*
 * Turns bytes into calls on the chart and gauge classes and checks that drawing leaves the sampled
 * device state unchanged. Bytes decodes the input and both entry points take their choices from
 * it, so the sequence of reads is the input format: adding or moving one gives stored inputs
 * another meaning. Setup starts Qt once per process and keeps a copy of the shared graph settings,
 * which each run puts back at its end. The chart run builds, draws, perhaps alters and redraws in
 * secondAct, then destroys in a chosen order. An empty result means no check failed.
 */
#include "graph_harness.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPdfWriter>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "graph/graph.h"
#include "graph/graphsettings.h"
#include "platform/gdi/targets.h"

namespace tellan::fuzz {

namespace {

// Reads the input front to back; past its end every value is zero.
class Bytes
{
public:
    // Keeps pointers only, so the data must outlive the reader. A null pointer with size 0 is an
    // input that is empty from the start.
    Bytes(const std::uint8_t* data, std::size_t size) : m_p(data), m_end(data + size) {}
    std::uint8_t byte() { return m_p < m_end ? *m_p++ : 0; }
    bool flag() { return byte() & 1; }
    // The first byte read is the highest: 01 02 03 04 gives 0x01020304. A short tail is filled
    // with zeros on the right, so a lone last byte 01 gives 0x01000000.
    std::uint32_t u32()
    {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = v << 8 | byte();
        return v;
    }
    // Small values mostly, now and then any int.
    int integer(int lo, int hi)
    {
        const std::uint8_t k = byte();
        // 16 of the 256 first bytes skip the range, so callers must cope with values outside lo to
        // hi. A spent input lands here too and gives 0, even where 0 is out of range.
        if (k < 16) return int(u32());
        // With lo -2, hi 6 and a raw value of 20 this is -2 + 20 % 9 = 0. It needs lo <= hi and a
        // span that fits an int.
        return lo + int(u32() % std::uint32_t(hi - lo + 1));
    }
    // The doubles that break arithmetic, small numbers, and any bit pattern.
    double real()
    {
        static const double special[] = {0.0,
                                         -0.0,
                                         1.0,
                                         -1.0,
                                         10.0,
                                         0.1,
                                         1e300,
                                         -1e300,
                                         1e-300,
                                         5e-324,
                                         std::numeric_limits<double>::max(),
                                         -std::numeric_limits<double>::max(),
                                         std::numeric_limits<double>::infinity(),
                                         -std::numeric_limits<double>::infinity(),
                                         std::numeric_limits<double>::quiet_NaN(),
                                         1.0000001};
        const std::uint8_t k = byte();
        // The low four bits choose the entry: 19 gives special[3], which is -1.0. A spent input
        // has k = 0 and gives 0.0.
        if (k < 64) return special[k % 16];
        if (k < 128) {
            std::uint64_t bits = std::uint64_t(u32()) << 32 | u32();
            double v;
            std::memcpy(&v, &bits, sizeof v);
            // memcpy reinterprets the bits without breaking the aliasing rules; the result may be
            // a NaN, an infinity or a denormal.
            return v;
        }
        // Whole numbers from -10000 to 10000 over 1 to 100: a raw value of 10250 and a byte of 9
        // give 250 / 10 = 25.
        return (int(u32() % 20001) - 10000) / double(1 + byte() % 100);
    }
    COLORREF colour() { return u32() & 0x07FFFFFF; } // with or without the flag bits
    CString text()
    {
        // The conversion specifiers would show up a label used as a format string, and the last
        // entry has characters beyond ASCII.
        static const wchar_t* texts[] = {L"", L"Flow", L"L/s", L"a rather long title of a chart axis", L"%s%d%n", L"\u00e8\u00e0"};
        return texts[byte() % 6];
    }
    bool empty() const { return m_p >= m_end; }

private:
    const std::uint8_t* m_p;
    const std::uint8_t* m_end;
};

struct Setup
{
    std::string ini;
    std::unique_ptr<QGuiApplication> app;
    GraphSettings settings;
    Setup()
    {
        // The last argument 0 keeps a platform already named in the environment; otherwise
        // offscreen lets the harness run without a display.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // The process id keeps harnesses running side by side from sharing one file.
        ini = "/tmp/tellan_graph_fuzz_" + std::to_string(getpid()) + ".ini";
        setenv("TELLAN_SYSTEM_INI", ini.c_str(), 1);
        // QGuiApplication keeps a reference to argc and uses argv for as long as it lives, so
        // neither may be a plain local of this constructor.
        static int argc = 1;
        static char name[] = "fuzz_graph";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QGuiApplication>(argc, argv);
        // Taken before any input has altered a setting; both entry points assign this copy back
        // when they finish.
        settings = graphSettings();
        // Fonts and their caches come up once, not inside the first input.
        QImage img(8, 8, QImage::Format_RGB32);
        CImageDC dc(img);
        dc.TextOut(0, 0, CString(L"0"));
    }
    // The result is ignored, since the file need not exist.
    ~Setup() { std::remove(ini.c_str()); }
};

Setup& setup()
{
    // A local static puts Qt's start off until the first run and does it once; the application
    // then lives until the process exits.
    static Setup s;
    return s;
}

// The image drawn on and a target rectangle: mostly inside it, sometimes anywhere.
struct Target
{
    QImage img;
    CRect rect;
    explicit Target(Bytes& in)
    {
        const int size[2] = {16 + in.byte() % 240, 16 + in.byte() % 176};
        img = QImage(size[0], size[1], QImage::Format_RGB32);
        // A QImage made from a size and format has uninitialised pixels, so without the fill
        // blending would read undefined memory.
        img.fill(Qt::white);
        rect = CRect(0, 0, img.width(), img.height());
        // 48 of 256 values replace the full rectangle. Right may then lie left of left, as with 50
        // and -100, which gives an inverted rectangle, and the far edges may lie well outside the
        // image.
        if (in.byte() < 48) {
            const int r[4] = {in.integer(-50, 50), in.integer(-50, 50), in.integer(-100, 100000), in.integer(-100, 100000)};
            rect = CRect(r[0], r[1], r[2], r[3]);
        }
    }
};

// The device state a drawing must leave as it found it.
struct DcState
{
    HPEN pen;
    HBRUSH brush;
    HFONT font;
    COLORREF text, back;
    int bkMode;
    UINT align;
    // Only what is sampled here is guarded; a change to other state, such as the clip region, goes
    // unnoticed. A new field must be read here and compared in operator== as well.
    explicit DcState(CDC& dc)
        : pen(*dc.GetCurrentPen()), brush(*dc.GetCurrentBrush()), font(*dc.GetCurrentFont()),
          text(dc.GetTextColor()), back(dc.GetBkColor()), bkMode(dc.GetBkMode()), align(dc.GetTextAlign())
    {
    }
    bool operator==(const DcState& o) const
    {
        return pen == o.pen && brush == o.brush && font == o.font && text == o.text && back == o.back &&
               bkMode == o.bkMode && align == o.align;
    }
};

void configureAxis(Bytes& in, G_Asse* a)
{
    // Braced lists read the input left to right, whatever the compiler.
    const CString title = in.text();
    // The two enum choices stay within 4 and 5 values, while f[1] and f[2] may be negative or,
    // through integer(), any int.
    const int f[6] = {in.byte() % 4, in.integer(-3, 12), in.integer(-3, 8), in.byte() % 5, in.flag(), in.flag()};
    a->Format(title.c_str(), G_Asse::formatoAsse(f[0]), f[1], f[2], G_Asse::tipoScala(f[3]), f[4], f[5]);
    const bool autoscale[2] = {in.flag(), in.flag()};
    a->Autoscale(autoscale[0], autoscale[1]);
    // The limits are passed on unfiltered, so they may be equal, reversed, infinite or NaN. The
    // third is 0 unless its flag is set.
    const double range[3] = {in.real(), in.real(), in.flag() ? in.real() : 0};
    a->Range(range[0], range[1], range[2]);
    a->Grid(in.flag());
    // Called for 24 of 256 values only, so most axes keep the value they already have.
    if (in.byte() < 24) a->LarghTacca(in.integer(-5, 400));
}

struct CustomGraph : G_Graph
{
    using G_Graph::G_Graph;
    void GetAxisValue(CString& label, double value, bool, bool widest) override
    {
        // For a finite value fmod brings the magnitude below 1e9 before the cast, as converting a
        // double beyond long's range is undefined: 2500000007.5 gives 500000007. The fixed text
        // has 12 characters, more than the longest such number, -999999999.
        label = widest ? CString(L"widest label") : CString(std::to_wstring(long(std::fmod(value, 1e9))));
    }
};

using Graphs = std::vector<std::unique_ptr<G_Graph>>;
using Curves = std::vector<std::unique_ptr<G_Curve>>;
using Objects = std::vector<std::unique_ptr<G_Obj>>;

// The second act of a chart input: the chart is changed the ways an application may change it
// between drawings (copies and assignments of graphs, curves and objects, a curve shown in two
// graphs, a graph shown twice, data in records, settings from a wild profile file), then drawn
// again on the image or on a printer's page, and points are added.
std::string secondAct(Bytes& in, G_Chart& chart, Graphs& graphs, Curves& curves, Objects& objects,
                      std::vector<std::vector<double>>& records, CDC& imageDc)
{
    // n must not be 0, or the modulus divides by zero. graphs has at least one entry by the time
    // this runs; curves and objects may be empty, so their uses are guarded.
    auto pick = [&in](std::size_t n) { return std::size_t(in.byte()) % n; };
    // Up to seven changes, each made on the outcome of those before it, so a graph copied in one
    // step can be assigned or attached again in the next.
    for (int k = in.byte() % 8; k > 0; --k) {
        switch (in.byte() % 9) {
        case 0: { // a copy of a graph joins the chart, owned by it or by the application
            G_Graph& g = *graphs[pick(graphs.size())];
            if (in.flag()) {
                chart.Attach(&g, true);
            } else {
                // The copy is a plain G_Graph even when g is a CustomGraph, so it loses that
                // class's labels. Keeping it in graphs leaves it alive while the chart refers to
                // it.
                graphs.push_back(std::make_unique<G_Graph>(g));
                chart.Attach(graphs.back().get(), false);
            }
            break;
        }
        case 1: { // one graph assigned over another (possibly itself)
            const std::size_t a = pick(graphs.size()), b = pick(graphs.size());
            *graphs[a] = *graphs[b];
            break;
        }
        case 2: // a graph shown twice
            chart.Attach(graphs[pick(graphs.size())].get(), in.flag());
            break;
        case 3: { // a curve in one more graph: one of the application's, or one a graph holds
            G_Graph& from = *graphs[pick(graphs.size())];
            G_Curve* c = nullptr;
            // A graph without curves falls through to the application's own; if there are none
            // either, c stays null and nothing is attached.
            if (in.flag() && from.NumCurves() > 0) c = from.GetCurve(int(pick(std::size_t(from.NumCurves()))));
            else if (!curves.empty()) c = curves[pick(curves.size())].get();
            if (c) graphs[pick(graphs.size())]->Attach(c, in.flag());
            break;
        }
        case 4: // one curve assigned over another, or a copy attached
            if (!curves.empty()) {
                const std::size_t a = pick(curves.size()), b = pick(curves.size());
                if (in.flag()) *curves[a] = *curves[b];
                else graphs[pick(graphs.size())]->Attach(curves[b].get(), true);
            }
            break;
        case 5: // one object assigned over another, or an object of one curve shown by another
            if (!objects.empty() && !curves.empty()) {
                const std::size_t a = pick(objects.size()), b = pick(objects.size());
                G_Curve& to = *curves[pick(curves.size())];
                const G_Curve& from = *curves[pick(curves.size())];
                if (in.flag()) *objects[a] = *objects[b];
                else if (in.flag() && from.NumObjects() > 0) to.Attach(from.GetObject(int(pick(std::size_t(from.NumObjects())))), in.flag());
                else to.Attach(objects[b].get(), in.flag());
            }
            break;
        case 6: // a curve over records of x, y and a pad, referred or copied
            if (!curves.empty()) {
                const long n = in.byte() % 40;
                // The extra element keeps r and r + 1 valid pointers for n = 0, when the vector
                // holds a single double and r + 1 is its end.
                std::vector<double> rec(std::size_t(3 * n + 1));
                for (double& v : rec) v = in.real();
                // A curve may go on referring to these doubles, so they are kept in the caller's
                // vector until after the last drawing. When records grows, the inner vectors are
                // moved and their buffers stay where they are.
                records.push_back(std::move(rec));
                const double* r = records.back().data();
                curves[pick(curves.size())]->SetDataFromStruct(n, 3 * sizeof(double), r, r + 1, nullptr, nullptr,
                                                               nullptr, in.flag());
            }
            break;
        case 7: { // a number of the settings as a profile file may hold it
            // This alters the process-wide settings, not a copy, so later drawings in this run see
            // it until the caller restores them.
            GraphSettings& st = graphSettings();
            int* fields[] = {&st.m_fontSize,       &st.m_frameGap,     &st.m_legendGap,  &st.m_tickLabelGap,
                             &st.m_tickLength,     &st.m_axisPenSize,  &st.m_curvePointSize, &st.m_objMinSize,
                             &st.m_objFontSize,    &st.m_tickMinGap,   &st.m_barWidth,   &st.m_segmentMarkHalf};
            // The byte is taken modulo the table's length, so adding or reordering entries changes
            // which setting a stored input touches.
            int* f = fields[pick(std::size(fields))];
            *f = in.integer(-5, 40);
            break;
        }
        case 8: // a curve emptied, or given points by appending
            if (!curves.empty()) {
                G_Curve& c = *curves[pick(curves.size())];
                if (in.flag()) c.SetData(0, nullptr, nullptr);
                // Zero to three points follow whether or not the curve was emptied, so appending
                // is tried on both empty and filled curves.
                for (int i = in.byte() % 4; i > 0; --i) {
                    const double xy[2] = {in.real(), in.real()};
                    c.AddPoint(xy[0], xy[1]);
                }
            }
            break;
        }
    }
    // Objects restyled: a picture (a bitmap object draws it) or none, their text and pen.
    for (int k = objects.empty() ? 0 : in.byte() % 4; k > 0; --k) {
        G_Obj& o = *objects[pick(objects.size())];
        if (in.flag()) {
            const int wh[2] = {1 + in.byte() % 64, 1 + in.byte() % 64};
            QImage picture(wh[0], wh[1], QImage::Format_RGB32);
            picture.fill(QColor::fromRgb(in.u32()));
            CBitmap bmp;
            if (in.flag() && bmp.CreateFromImage(picture)) o.SetBitmap(HBITMAP(bmp));
            else o.SetBitmap(nullptr);
        } else {
            const std::uint32_t font[2] = {std::uint32_t(in.integer(-2, 40)), in.u32()};
            o.TextStyle(nullptr, int(font[0]), font[1]);
            const int pen[2] = {in.byte() % 6, in.integer(-2, 8)};
            o.PenStyle(pen[0], pen[1]);
            o.ObjectType(G_Obj::ObjType(in.byte() % 17));
        }
    }

    auto drawOn = [&](CDC& dc, CRect r) -> std::string {
        // Sampled afresh for this drawing, so a change left by the first act is not reported a
        // second time.
        const DcState before(dc);
        chart.Draw(&dc, &r);
        for (int k = in.byte() % 4; k > 0; --k) {
            // Indexes go by the chart's own count, not by graphs, because the attachments above
            // may have made the two differ.
            const int g = int(pick(std::size_t(chart.NumGraphs())));
            const int nc = chart.GetGraph(g)->NumCurves();
            // Without this test pick would be called with 0.
            if (nc == 0) continue;
            const double xy[2] = {in.real(), in.real()};
            chart.AddPtToCrv(&dc, g, int(pick(std::size_t(nc))), xy[0], xy[1]);
        }
        return DcState(dc) == before ? std::string() : std::string("the chart left the caller's device state changed");
    };
    const CRect r(in.integer(-20, 40), in.integer(-20, 40), in.integer(-20, 400), in.integer(-20, 300));
    // About one input in eight takes the printer path, as does one that has run out of bytes.
    if (in.byte() < 32) {
        // The PDF is written to memory. The order of declaration matters: dc is destroyed first,
        // then the writer, then the buffer, each before the thing it works on.
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(in.flag() ? 600 : 72);
        CPrinterDC dc(writer, in.flag());
        // Page coordinates are four times the image's. The product is formed in 64 bits because r
        // can hold any int: 2000000000 becomes 8000000000 and is clamped to 2147483647.
        auto onPage = [](int v) { return int(std::clamp(4LL * v, (long long)INT_MIN, (long long)INT_MAX)); };
        return drawOn(dc, CRect(onPage(r.left), onPage(r.top), onPage(r.right), onPage(r.bottom)));
    }
    return drawOn(imageDc, r);
}

} // namespace

std::string runChartHarness(const std::uint8_t* data, std::size_t size)
{
    Setup& s = setup();
    Bytes in(data, size);
    // Both switches hand back their former value for the restore at the end. The second flag is
    // inverted, so an empty input runs with anti-aliasing off and column reduction on.
    const bool oldAA = graphAntiAliasing(in.flag());
    const bool oldReduce = graphColumnReduction(!in.flag());

    // One unsigned array holds signed and unsigned values alike; the cast at the call brings a
    // negative back, -2 being stored as 4294967294. The arrays of this kind further down work the
    // same way.
    const std::uint32_t look[4] = {in.byte() % 4u, std::uint32_t(in.integer(-2, 6)), in.colour(), in.colour()};
    G_Chart chart{G_Chart::StileLegenda(look[0]), int(look[1]), look[2], look[3]};
    const CString title = in.text();
    const std::uint32_t texts[5] = {std::uint32_t(in.integer(-2, 30)), in.u32(), in.byte() % 4u,
                                    std::uint32_t(in.integer(-2, 20)), in.u32()};
    chart.Titolo(title.c_str(), nullptr, int(texts[0]), texts[1]);
    chart.Legenda(G_Chart::StileLegenda(texts[2]), nullptr, int(texts[3]), texts[4]);
    // These own what the chart, graphs and curves may merely refer to, so they must last through
    // every drawing.
    std::vector<std::unique_ptr<G_Graph>> graphs;
    std::vector<std::unique_ptr<G_Curve>> curves;
    std::vector<std::unique_ptr<G_Obj>> objects;
    std::vector<std::vector<double>> records;
    // At least one graph, which the modulus by nGraphs and the picks in secondAct depend on.
    const int nGraphs = 1 + in.byte() % 3;
    for (int g = 0; g < nGraphs; ++g) {
        const bool custom = in.flag();
        const double ratio = in.flag() ? in.real() : 0.0;
        const bool keepX = in.flag();
        std::unique_ptr<G_Graph> graph;
        if (custom) graph = std::make_unique<CustomGraph>(ratio, keepX);
        else graph = std::make_unique<G_Graph>(ratio, keepX);
        configureAxis(in, graph->AsseX());
        configureAxis(in, graph->AsseY());
        const std::uint32_t font[2] = {std::uint32_t(in.integer(-2, 24)), in.u32()};
        graph->SetFont(nullptr, int(font[0]), font[1]);
        const int nCurves = in.byte() % 4;
        for (int c = 0; c < nCurves; ++c) {
            const CString name = in.text();
            const std::uint32_t st[3] = {in.u32() & 0x7FF, in.colour(), std::uint32_t(in.integer(-2, 4))};
            auto curve = std::make_unique<G_Curve>(name.c_str(), st[0], st[1], int(st[2]));
            curve->SetLarghIstogr(in.integer(-2, 40));
            const long few = in.byte() % 64;
            // 16 of 256 values add 3000 points, so a curve has 0 to 63 points or 3000 to 3063.
            const long n = few + (in.byte() < 16 ? 3000 : 0);
            std::vector<double> v[5];
            for (auto& a : v) a.resize(size_t(n));
            // Only the first 64 points use up input. After them x grows by 0.001 a step and the
            // other four columns follow sines, so a NaN or infinite x at point 63 carries on to
            // the end. If the input is spent by then, the remaining points are all zeros.
            for (long i = 0; i < n; ++i) {
                // Long curves walk, so that runs fall in one pixel column.
                v[0][size_t(i)] = i < 64 || in.empty() ? in.real() : v[0][size_t(i - 1)] + 0.001;
                for (int k = 1; k < 5; ++k) v[k][size_t(i)] = i < 64 || in.empty() ? in.real() : std::sin(i * 0.01 * k);
            }
            // v ends with this pass of the loop while the curve is drawn later, hence the constant
            // true where secondAct lets the input choose between copying and referring. The other
            // branch appends point by point and uses three of the five columns.
            if (in.flag())
                curve->SetData(n, v[0].data(), v[1].data(), v[2].data(), v[3].data(), v[4].data(), true);
            else
                for (long i = 0; i < n; ++i) curve->AddPoint(v[0][size_t(i)], v[1][size_t(i)], v[2][size_t(i)]);
            const int nObjects = in.byte() % 3;
            for (int o = 0; o < nObjects; ++o) {
                const int type = in.byte() % 16;
                const CString label = in.text();
                auto obj = std::make_unique<G_Obj>(G_Obj::ObjType(type), label.c_str());
                const std::uint32_t style[3] = {in.colour(), in.colour(), std::uint32_t(in.integer(-2, 30))};
                obj->Style(style[0], style[1], int(style[2]));
                const double pos[3] = {in.real(), in.real(), in.real()};
                obj->SetPos(pos[0], pos[1], pos[2]);
                obj->TextAttr(in.u32() & 0x3FF);
                const int pen[2] = {in.byte() % 6, in.integer(-2, 4)};
                obj->PenStyle(pen[0], pen[1]);
                obj->Hide(in.byte() < 16);
                if (in.byte() < 32) {
                    CPoint pts[4];
                    for (auto& p : pts) {
                        const int xy[2] = {in.integer(-20, 20), in.integer(-20, 20)};
                        p = CPoint(xy[0], xy[1]);
                    }
                    // The count is 0 to 4, never more than pts holds.
                    obj->SetUserPoly(in.byte() % 5, pts);
                }
                // The object's address outlasts the push_back below, which moves the unique_ptr
                // and not the object. The same holds for the curves and graphs attached further
                // down.
                curve->Attach(obj.get(), in.flag());
                objects.push_back(std::move(obj));
            }
            graph->Attach(curve.get(), in.flag());
            curves.push_back(std::move(curve));
        }
        // Attached once its axes and curves are complete, because a copy taken by the chart would
        // miss anything set on the original afterwards.
        chart.Attach(graph.get(), in.flag());
        graphs.push_back(std::move(graph));
    }

    Target t(in);
    std::string failure;
    {
        CImageDC dc(t.img);
        const DcState before(dc);
        CRect r = t.rect;
        chart.Draw(&dc, &r);
        // Up to seven appends, drawn straight onto the finished picture. The chart holds exactly
        // nGraphs graphs at this point, so g is a valid index.
        for (int k = in.byte() % 8; k > 0; --k) {
            const int g = in.byte() % nGraphs;
            const int nc = chart.GetGraph(g)->NumCurves();
            if (nc == 0) continue;
            const double x[3] = {in.real(), in.real(), in.real()};
            const double y[3] = {in.real(), in.real(), in.real()};
            // which[0] is a valid curve index, as nc is not 0 here; which[1] is 1 to 3, within the
            // three values that x and y hold.
            const int which[2] = {in.byte() % nc, 1 + in.byte() % 3};
            chart.AddPtToCrv(&dc, g, which[0], which[1], x, y);
        }
        if (!(DcState(dc) == before)) failure = "the chart left the caller's device state changed";
        // With no bytes left secondAct would read zeros: no changes, and a drawing into an empty
        // rectangle on a PDF page.
        if (in.flag() && !in.empty()) {
            const std::string again = secondAct(in, chart, graphs, curves, objects, records, dc);
            // The first failure is the one reported, even if the second act fails too.
            if (failure.empty()) failure = again;
        }
        // Both orders of destruction are tried. Cleared here, the curves go before the graphs and
        // objects; otherwise they outlast the graphs, and objects, declared later, is destroyed
        // before them.
        if (in.flag()) {
            // A referred curve is destroyed before its graph: the graph must not touch it.
            curves.clear();
        }
    }
    // The chart was declared first and is destroyed last, so its destructor runs when the graphs
    // it was only referred to are already gone.
    graphs.clear();
    // Every way out of the run must pass these restores. Otherwise the next input in the process
    // would start from this one's switches and settings, and a failure could not be repeated from
    // its input alone.
    graphColumnReduction(oldReduce);
    graphAntiAliasing(oldAA);
    graphSettings() = s.settings;
    return failure;
}

std::string runGaugeHarness(const std::uint8_t* data, std::size_t size)
{
    Setup& s = setup();
    Bytes in(data, size);
    // Here the target comes first in the input, whereas the chart run reads it after the whole
    // chart.
    Target t(in);
    std::string failure;
    {
        CImageDC dc(t.img);
        const DcState before(dc);
        const int which = in.byte() % 3;
        if (which == 0) {
            const CString texts[3] = {in.text(), in.text(), in.text()};
            CResultGauge gauge(texts[0].c_str(), texts[1].c_str(), texts[2].c_str());
            gauge.SetPrecision(in.integer(-3, 8));
            gauge.HasRank(in.flag());
            gauge.HasStatementValues(in.flag());
            const int width[2] = {in.integer(-10, 600), in.flag()};
            gauge.SetWidth(width[0], width[1]);
            // Up to five ranges, whose limits may overlap, be reversed or be NaN.
            for (int k = in.byte() % 6; k > 0; --k) {
                const CString text = in.text();
                const double lim[2] = {in.real(), in.real()};
                const int kind[2] = {in.byte() % 6, in.byte() % 4};
                gauge.AddStatement(text.c_str(), lim[0], lim[1], rankColor(kind[0]), rngString(kind[1]));
            }
            if (in.flag()) {
                const int index = in.integer(-1, 6);
                const double lim[2] = {in.real(), in.real()};
                // Only this exception is an accepted answer; any other leaves the harness and ends
                // the run.
                try {
                    gauge.ModifyRange(index, lim[0], lim[1]);
                } catch (const CInvalidArgException&) {
                    // an index outside the ranges: the interface's own answer
                }
            }
            const double value = in.real();
            gauge.SetValue(value, in.integer(-1, 5));
            if (in.flag()) gauge.SetTarget(in.real());
            // GetSize works on a copy, so the gauge is still drawn in the rectangle the input
            // gave.
            CRect room = t.rect;
            gauge.GetSize(&dc, &room);
            gauge.Draw(&dc, &t.rect, in.flag());
            const int xy[2] = {in.integer(-10, 300), in.integer(-10, 200)};
            CPoint pt(xy[0], xy[1]);
            // All three flags are read beforehand, so the bytes used do not depend on what
            // IsSensibleArea answers. hit[1] sets the value even from a point outside the
            // sensitive area.
            const bool hit[3] = {in.flag(), in.flag(), in.flag()};
            if (gauge.IsSensibleArea(pt, hit[0]) || hit[1]) gauge.SetValueFromPoint(&dc, pt, hit[2]);
        } else if (which == 1) {
            const double lim[2] = {in.real(), in.real()};
            CRoundGauge gauge(lim[0], lim[1], in.flag());
            const std::uint32_t style[3] = {in.colour(), in.colour(), in.flag()};
            gauge.Style(style[0], style[1], style[2] != 0);
            const int style2[2] = {in.integer(-2, 8), in.integer(-2, 20)};
            gauge.Style2(style2[0], style2[1]);
            if (in.flag()) {
                const double range[2] = {in.real(), in.real()};
                gauge.Range(range[0], range[1]);
            }
            gauge.Draw(&dc, in.real(), &t.rect);
            // Read before the circle's numbers and kept in a variable, since the order in which a
            // call's arguments are evaluated is not fixed.
            const double value = in.real();
            const int circle[3] = {in.integer(-50, 300), in.integer(-50, 200), in.integer(-10, 400)};
            gauge.Draw(&dc, value, circle[0], circle[1], circle[2]);
            // Settings as a hostile file may give them, then the bitmap dial.
            const int settings[2] = {in.integer(-2, 40), in.integer(-2, 8)};
            graphSettings().m_roundIndicatorWidth = settings[0];
            graphSettings().m_roundPenSize = settings[1];
            // Made after the settings were changed and with the limits swapped, so 0 and 10 become
            // 10 and 0.
            CRoundGauge second(lim[1], lim[0], in.flag());
            second.Draw(&dc, in.real(), &t.rect);
            if (in.flag()) {
                const int size[2] = {1 + in.byte() % 300, 1 + in.byte() % 200};
                QImage dial(size[0], size[1], QImage::Format_RGB32);
                dial.fill(Qt::gray);
                CBitmap bmp;
                const int at[2] = {in.integer(-50, 300), in.integer(-50, 200)};
                if (bmp.CreateFromImage(dial)) second.Draw(&dc, in.real(), at[0], at[1], HBITMAP(bmp));
            }
        } else {
            G_Pie pie;
            const std::uint32_t font[2] = {std::uint32_t(in.integer(-2, 30)), in.u32()};
            pie.SetFont(nullptr, int(font[0]), font[1]);
            // Up to eleven slices, or none. Nothing holds their sum to 100, and single values may
            // be negative.
            for (int k = in.byte() % 12; k > 0; --k) {
                const int percent = in.integer(-20, 120);
                const CString label = in.text();
                pie.Add(percent, label.c_str(), in.colour());
            }
            pie.UseMonochrome(in.flag());
            CRect r = t.rect;
            pie.Draw(&dc, &r);
            // Once more with a slice without a label, over the first drawing.
            if (in.flag()) {
                const int percent = in.integer(-20, 400);
                pie.Add(percent, nullptr, in.colour());
                pie.Draw(&dc, &r);
            }
        }
        // Compared once, after all the drawing of the chosen kind, so the message does not tell
        // which call left the change.
        if (!(DcState(dc) == before)) failure = "a gauge left the caller's device state changed";
    }
    // Needed above all after the round gauge, which writes to the shared settings.
    graphSettings() = s.settings;
    return failure;
}

} // namespace tellan::fuzz
