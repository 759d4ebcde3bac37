// Gallery pages of the chart engine: curve styles, chart objects, legend and scale styles,
// logarithmic, date, time and custom axes, and a chart printed at 600 dpi.
#include <QImage>
#include <QPageSize>
#include <QPdfWriter>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gallery.h"
#include "graph/graph.h"
#include "platform/gdi/targets.h"

namespace {

// Draws sample charts with the engine and saves them as PNG sheets, plus one PDF printed at 600
// dpi. Each page function builds its charts one at a time, mostly through Plot, which ties a
// chart, a graph and its curves together, and paints them into the cells of a Sheet. A chart must
// be fully set up before it is drawn, since drawing leaves just pixels behind. The Register
// objects at the end add the functions to the gallery's page list; main later calls them with the
// output folder and counts a false result as a failure.
constexpr COLORREF kWhite = RGB(255, 255, 255);

struct Sheet
{
    QImage img;
    Sheet(int w, int h) : img(w, h, QImage::Format_RGB32) { img.fill(Qt::white); }
    void draw(G_Chart& chart, CRect r)
    {
        CImageDC dc(img);
        chart.Draw(&dc, &r);
    }
    bool save(const std::string& dir, const std::string& name) const
    {
        return img.save(QString::fromStdString(dir + "/" + name + ".png"));
    }
};

// One chart with one graph; the curves and the graph live as long as the chart.
struct Plot
{
    G_Chart chart;
    G_Graph graph;
    // Held by pointer because the graph is handed a curve's address and add returns a reference:
    // growing the vector moves the pointers, not the curves.
    std::vector<std::unique_ptr<G_Curve>> curves;
    explicit Plot(const wchar_t* title, G_Chart::StileLegenda legend = G_Chart::SL_NONE)
        : chart(legend, 1, GCOLOR_AUTO, kWhite)
    {
        chart.Titolo(title, nullptr, 9, GTXT_BOLD);
        chart.Attach(&graph, false);
    }
    // Samples f at n evenly spaced x values, both ends included: n = 11 over 0 to 10 gives whole
    // steps, the default 12 gives steps of 10/11. n must be at least 2, because n = 1 divides zero
    // by zero and yields a NaN x.
    G_Curve& add(const wchar_t* title, DWORD style, const std::function<double(double)>& f, int n = 12,
                 double x0 = 0, double x1 = 10)
    {
        curves.push_back(std::make_unique<G_Curve>(title, style));
        G_Curve& c = *curves.back();
        for (int i = 0; i < n; ++i) {
            const double x = x0 + (x1 - x0) * i / (n - 1);
            const double y = f(x);
            c.AddPoint(x, y, y - 2, y + 1.5, y + 3);
        }
        graph.Attach(&c, false);
        return c;
    }
};

// Cells run left to right, then down: cell 5 of 3 columns at 400 x 250 is column 2, row 1, or
// (800, 250, 1200, 500). The caller has to size the sheet for its last cell.
CRect cell(int i, int cols, int w, int h)
{
    return CRect((i % cols) * w, (i / cols) * h, (i % cols + 1) * w, (i / cols + 1) * h);
}

bool curveStyles(const std::string& dir)
{
    struct S { const wchar_t* name; DWORD style; bool aa; };
    const S styles[] = {
        {L"CRV_SOLID", CRV_SOLID, false},
        {L"CRV_SOLID anti-aliased", CRV_SOLID, true},
        {L"CRV_DASH", CRV_DASH, false},
        {L"CRV_DOT", CRV_DOT, false},
        {L"CRV_DASHDOT", CRV_DASHDOT, false},
        {L"CRV_ZERO_GAP", CRV_SOLID | CRV_ZERO_GAP, false},
        {L"CRV_MARKERS", CRV_SOLID | CRV_MARKERS, false},
        {L"CRV_NO_LINE | CRV_MARKERS", CRV_NO_LINE | CRV_MARKERS, false},
        {L"CRV_VALUES", CRV_VALUES, false},
        {L"CRV_VBARS", CRV_VBARS, false},
        {L"CRV_HBARS", CRV_HBARS, false},
        {L"CRV_BOX", CRV_BOX, false},
    };
    // Twelve styles in 3 columns fill 4 rows of 250; a thirteenth entry would start at y = 1000,
    // below the image, so the height must grow with the table.
    Sheet sheet(1200, 1000);
    int i = 0;
    for (const S& s : styles) {
        // The call returns the previous anti-aliasing setting, which is put back once the cell is
        // drawn, so that later cells and pages don't inherit this one's choice.
        const bool old = graphAntiAliasing(s.aa);
        Plot p(s.name, G_Chart::SL_INSIDE);
        for (int k = 0; k < 3; ++k) {
            G_Curve& c = p.add(k == 0 ? L"first" : (k == 1 ? L"second" : L"third"), s.style,
                               [k](double x) { return std::round(5 + 4 * std::sin(x / 1.7 + k)); }, 11);
            // Sampled values are rounded into 1 to 9 and so never reach zero; this extra point at
            // x = 11 supplies the one zero for the gap style.
            if (s.style & CRV_ZERO_GAP) c.AddPoint(11, 0);
            if (k == 1 && (s.style & (CRV_VBARS | CRV_HBARS | CRV_BOX))) break;
        }
        p.graph.AsseY()->Grid(true);
        p.graph.AsseX()->Format(L"x", G_Asse::FA_NUMBER, 2, 0, G_Asse::TS_EXTERNAL, false, false);
        sheet.draw(p.chart, cell(i++, 3, 400, 250));
        graphAntiAliasing(old);
    }
    return sheet.save(dir, "engine_curve_styles");
}

bool objectTypes(const std::string& dir)
{
    // The order must follow the ObjType values, since t picks both the caption here and the type
    // below.
    const wchar_t* names[16] = {L"GO_SQUARE",  L"GO_CIRCLE",    L"GO_DIAMOND", L"GO_ARROW",   L"GO_BITMAP",
                                L"GO_TEXT",    L"GO_HSEGMENT",  L"GO_VSEGMENT", L"GO_PROJECTION", L"GO_STAR",
                                L"GO_POLYGON", L"GO_VLINE",     L"GO_HLINE",   L"GO_VAREA",   L"GO_HAREA",
                                L"GO_PROJECTION_AREA"};
    CBitmap bitmap;
    QImage icon(12, 12, QImage::Format_RGB32);
    icon.fill(QColor(0, 128, 128));
    bitmap.CreateFromImage(icon);
    const CPoint arrowPoly[] = {{0, -8}, {6, 0}, {2, 0}, {2, 8}, {-2, 8}, {-2, 0}, {-6, 0}};
    Sheet sheet(1600, 1000);
    for (int t = 0; t < 16; ++t) {
        Plot p(names[t]);
        // The line passes through (5, 5), as 2 + 0.6 * 5 = 5, so an object at the default position
        // sits on the curve.
        G_Curve& c = p.add(L"curve", CRV_SOLID, [](double x) { return 2 + 0.6 * x; }, 11);
        G_Obj obj(G_Obj::ObjType(t), L"label");
        obj.Style(GCOLOR_AUTO, t == 0 || t == 1 || t == 2 || t == 9 ? RGB(255, 220, 0) : GCOLOR_NONE, 10);
        switch (t) {
        case G_Obj::GO_HSEGMENT: obj.SetPos(2, 8, 6); break;
        case G_Obj::GO_VSEGMENT: obj.SetPos(6, 2, 8); break;
        case G_Obj::GO_VAREA: obj.SetPos(3, 5); break;
        case G_Obj::GO_HAREA: obj.SetPos(6, 8); break;
        case G_Obj::GO_PROJECTION_AREA: obj.SetPos(5, 5, 8); break;
        default: obj.SetPos(5, 5);
        }
        if (t == G_Obj::GO_BITMAP) obj.SetBitmap(bitmap);
        if (t == G_Obj::GO_POLYGON) obj.SetUserPoly(7, arrowPoly);
        c.Attach(&obj, true);
        p.graph.AsseX()->Autoscale(false, false);
        p.graph.AsseX()->Range(0, 10, 0);
        p.graph.AsseY()->Autoscale(false, false);
        p.graph.AsseY()->Range(0, 10, 0);
        sheet.draw(p.chart, cell(t, 4, 400, 250));
    }
    return sheet.save(dir, "engine_objects");
}

bool legendStyles(const std::string& dir)
{
    const G_Chart::StileLegenda styles[4] = {G_Chart::SL_NONE, G_Chart::SL_RIGHT, G_Chart::SL_TOP_RIGHT,
                                             G_Chart::SL_INSIDE};
    const wchar_t* names[4] = {L"SL_NONE", L"SL_RIGHT", L"SL_TOP_RIGHT", L"SL_INSIDE"};
    Sheet sheet(1000, 600);
    for (int i = 0; i < 4; ++i) {
        Plot p(names[i], styles[i]);
        p.add(L"Flow", CRV_SOLID, [](double x) { return 5 + 4 * std::sin(x); }, 60);
        p.add(L"Volume", CRV_DASH, [](double x) { return 5 + 3 * std::cos(x); }, 60);
        p.add(L"Pressure", CRV_SOLID | CRV_MARKERS, [](double x) { return x; }, 6);
        sheet.draw(p.chart, cell(i, 2, 500, 300));
    }
    return sheet.save(dir, "engine_legends");
}

bool scaleStyles(const std::string& dir)
{
    const wchar_t* names[5] = {L"TS_INTERNAL", L"TS_EXTERNAL", L"TS_CROSS_IN", L"TS_CROSS_OUT", L"TS_LABELS_ONLY"};
    Sheet sheet(1000, 1250);
    // Each row shows one style, with the up/right flag off in the left cell and on in the right: i
    // = 7 gives style 3, TS_CROSS_OUT, with the flag on.
    for (int i = 0; i < 10; ++i) {
        const auto style = G_Asse::tipoScala(i / 2);
        const bool right = i % 2;
        Plot p(names[i / 2]);
        p.add(L"sin", CRV_SOLID, [](double x) { return 50 + 40 * std::sin(x); }, 80);
        p.graph.AsseX()->Format(L"time s", G_Asse::FA_NUMBER, 2, 0, style, right, false);
        p.graph.AsseY()->Format(L"l/s", G_Asse::FA_NUMBER, 3, 0, style, right, false);
        p.graph.AsseX()->Grid(i % 4 == 1);
        p.graph.AsseY()->Grid(i % 4 == 1);
        sheet.draw(p.chart, cell(i, 2, 500, 250));
    }
    return sheet.save(dir, "engine_scales");
}

struct MonthLabels : G_Graph
{
    // With widest set, the value is ignored and the answer is a sample text for measuring label
    // room. Otherwise an x value is truncated to a long and wrapped into 0 to 11; the added 12
    // handles negatives, since % keeps the sign: -1 gives 11, Dec, and 12 gives 0, Jan.
    void GetAxisValue(CString& label, double value, bool isX, bool widest) override
    {
        static const wchar_t* months[12] = {L"Jan", L"Feb", L"Mar", L"Apr", L"May", L"Jun",
                                            L"Jul", L"Aug", L"Sep", L"Oct", L"Nov", L"Dec"};
        if (widest) label = isX ? L"May" : L"100%";
        else if (isX) label = months[((long(value) % 12) + 12) % 12];
        else label.Format(L"%.0f%%", value);
    }
};

bool specialAxes(const std::string& dir)
{
    Sheet sheet(1000, 500);
    {
        Plot p(L"Logarithmic y");
        // Values run from 1 to about 2154 (10 to the power 10/3), more than three decades, and lie
        // on a straight line once the y axis is logarithmic.
        p.add(L"10^x", CRV_SOLID | CRV_MARKERS, [](double x) { return std::pow(10.0, x / 3.0); }, 11);
        p.graph.AsseY()->Format(L"log", G_Asse::FA_NUMBER, 5, 1, G_Asse::TS_EXTERNAL, false, true);
        sheet.draw(p.chart, cell(0, 2, 500, 250));
    }
    {
        Plot p(L"FA_DATE");
        p.add(L"weight", CRV_SOLID, [](double x) { return 70 + std::sin(x); }, 30, 2460000, 2460090);
        p.graph.AsseX()->Format(nullptr, G_Asse::FA_DATE, 5, 0, G_Asse::TS_EXTERNAL, false, false);
        sheet.draw(p.chart, cell(1, 2, 500, 250));
    }
    {
        Plot p(L"FA_TIME");
        p.add(L"flow", CRV_SOLID, [](double x) { return std::sin(x / 300); }, 200, 0, 3600);
        p.graph.AsseX()->Format(nullptr, G_Asse::FA_TIME, 1, 0, G_Asse::TS_EXTERNAL, false, false);
        p.graph.AsseY()->Format(nullptr, G_Asse::FA_NUMBER, 2, 1, G_Asse::TS_EXTERNAL, false, false);
        sheet.draw(p.chart, cell(2, 2, 500, 250));
    }
    {
        // Plot owns a plain G_Graph, which can't supply custom labels of its own, so this cell
        // builds its chart by hand around MonthLabels.
        G_Chart chart(G_Chart::SL_NONE, 1, GCOLOR_AUTO, kWhite);
        chart.Titolo(L"FA_CUSTOM", nullptr, 9, GTXT_BOLD);
        MonthLabels g;
        G_Curve c(L"rain", CRV_VBARS);
        for (int m = 0; m < 12; ++m) c.AddPoint(m, 20 + 15 * std::sin(m));
        g.Attach(&c, false);
        g.AsseX()->Format(nullptr, G_Asse::FA_CUSTOM, 3, 0, G_Asse::TS_EXTERNAL, false, false);
        g.AsseX()->Autoscale(false, false);
        g.AsseX()->Range(0, 12, 1);
        g.AsseY()->Format(nullptr, G_Asse::FA_CUSTOM, 3, 0, G_Asse::TS_EXTERNAL, false, false);
        chart.Attach(&g, false);
        sheet.draw(chart, cell(3, 2, 500, 250));
    }
    return sheet.save(dir, "engine_axes");
}

void printerChart(CDC* dc, CRect r)
{
    Plot p(L"Printed at 600 dpi", G_Chart::SL_TOP_RIGHT);
    p.add(L"Flow", CRV_SOLID | CRV_MARKERS, [](double x) { return 5 + 4 * std::sin(x); }, 40);
    p.add(L"Volume", CRV_DASH, [](double x) { return 5 + 3 * std::cos(x); }, 40);
    G_Obj band(G_Obj::GO_VAREA);
    band.Style(RGB(0, 160, 0), GCOLOR_NONE, 0);
    band.SetPos(3, 5);
    p.curves[0]->Attach(&band, true);
    p.graph.AsseX()->Grid(true);
    p.graph.AsseY()->Grid(true);
    // The tall plot has room for half steps: one decimal so every tick shows its own value.
    p.graph.AsseY()->Format(nullptr, G_Asse::FA_NUMBER, 2, 1, G_Asse::TS_EXTERNAL, false, false);
    p.chart.Draw(dc, &r);
}

bool printerPage(const std::string& dir)
{
    QPdfWriter writer(QString::fromStdString(dir + "/engine_printer.pdf"));
    writer.setResolution(600);
    writer.setPageSize(QPageSize(QPageSize::A4));
    {
        CPrinterDC dc(writer);
        const int w = dc.GetDeviceCaps(HORZRES), h = dc.GetDeviceCaps(VERTRES);
        // Margins are a tenth of the page and the chart ends at half height: a 4000 x 6000 page
        // would give (400, 600, 3600, 3000).
        printerChart(&dc, CRect(w / 10, h / 10, w - w / 10, h / 2));
    }
    Sheet screen(800, 500);
    CImageDC dc(screen.img);
    printerChart(&dc, CRect(0, 0, 800, 500));
    return screen.save(dir, "engine_printer_screen");
}

// pages() creates its list on first use, so these objects may be constructed before or after those
// of other files. The name serves for sorting and the status line; the output file names are set
// inside the functions.
const gallery::Register r1("engine_curve_styles", curveStyles);
const gallery::Register r2("engine_objects", objectTypes);
const gallery::Register r3("engine_legends", legendStyles);
const gallery::Register r4("engine_scales", scaleStyles);
const gallery::Register r5("engine_axes", specialAxes);
const gallery::Register r6("engine_printer", printerPage);

} // namespace
