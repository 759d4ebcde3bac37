// Gallery pages of the result gauge, the round gauge and the pie chart: in colour and in
// monochrome, on screen (PNG) and on a 600 dpi printer page (PDF).
#include <QFile>
#include <QImage>
#include <QPageSize>
#include <QPdfWriter>
#include <QString>

#include "gallery.h"
#include "graph/cdcmeta.h"
#include "graph/g_Pie.h"
#include "graph/resgauge.h"
#include "graph/roundgauge.h"
#include "platform/gdi/targets.h"

namespace {

// The screen layout, in screen pixels; a printer scales it by its resolution.
constexpr int kPageW = 800;
// The rectangles in drawPage reach 740 x 540 and must stay inside 800 x 560, or the PNG would cut
// them off.
constexpr int kPageH = 560;

// Each edge is scaled on its own axis: unchanged on screen, while on a 600 dpi printer with a 96
// dpi screen 20 becomes 125 and 380 becomes 2375.
CRect scaled(CDC* dc, int l, int t, int r, int b)
{
    return CRect(ScaleX(dc, l), ScaleY(dc, t), ScaleX(dc, r), ScaleY(dc, b));
}

void drawPage(CDC* dc, bool mono)
{
    // Dynamic scaling changes the shared settings: every page starts from the same ones.
    const GraphSettings saved = graphSettings();
    CResultGauge fev1(L"FEV1", L"l", L"Moderate obstruction");
    fev1.SetPrecision(2);
    fev1.HasRank(true);
    fev1.SetValue(2.14, 3);
    fev1.SetTarget(3.40);
    // The bands meet end to end from 0 to 5, so the value 2.14 falls in Moderate and the target
    // 3.40 in Normal. A moved limit must be changed in both neighbours.
    fev1.AddStatement(L"Severe", 0.0, 1.5, RANK_COLOR_RED, RNG_STRING_LESS);
    fev1.AddStatement(L"Moderate", 1.5, 2.5, RANK_COLOR_ORANGE, RNG_STRING_BOTH);
    fev1.AddStatement(L"Mild", 2.5, 3.0, RANK_COLOR_TAN, RNG_STRING_BOTH);
    fev1.AddStatement(L"Normal", 3.0, 5.0, RANK_COLOR_GREEN, RNG_STRING_GREATER);
    const CRect r1 = scaled(dc, 20, 20, 380, 170);
    fev1.Draw(dc, &r1, mono);

    CResultGauge ratio(L"FEV1/FVC", L"%", nullptr);
    ratio.SetValue(81.0, 0);
    ratio.AddStatement(L"Low", 0.0, 70.0, RANK_COLOR_RED, RNG_STRING_LESS);
    ratio.AddStatement(L"Normal", 70.0, 100.0, RANK_COLOR_GREEN, RNG_STRING_GREATER);
    // The width is in device pixels like the rectangle, so it has to be scaled too; it is 20
    // screen pixels less than the width of r2.
    ratio.SetWidth(ScaleX(dc, 320), false);
    const CRect r2 = scaled(dc, 400, 20, 740, 170);
    ratio.Draw(dc, &r2, mono);

    const COLORREF ink = RGB(0, 0, 0);
    CRoundGauge flow(0.0, 12.0, true);
    flow.Style(mono ? ink : RGB(0, 0, 128), mono ? ink : RGB(220, 0, 0), true);
    flow.Style2(2, 3);
    const CRect r3 = scaled(dc, 20, 200, 260, 340);
    flow.Draw(dc, 7.5, &r3);
    CRoundGauge volume(0.0, 8.0, true);
    volume.Style(ink, mono ? ink : RGB(0, 128, 0), true);
    // A single length belongs to neither axis, so it goes through ScaleXY instead of ScaleX or
    // ScaleY.
    volume.Draw(dc, 2.0, ScaleX(dc, 390), ScaleY(dc, 330), ScaleXY(dc, 100));

    G_Pie pie;
    pie.Add(45, L"Normal", GCOLOR_AUTO);
    pie.Add(25, L"Mild", GCOLOR_AUTO);
    pie.Add(15, L"Moderate", GCOLOR_AUTO);
    pie.Add(10, L"Severe", GCOLOR_AUTO);
    pie.Add(5, L"Not graded", RGB(200, 160, 60));
    pie.UseMonochrome(mono);
    CRect r4 = scaled(dc, 550, 230, 730, 410);
    pie.Draw(dc, &r4);

    CResultGauge dynamic(L"PEF", L"l/s", L"Scaled to its rectangle");
    dynamic.SetPrecision(1);
    dynamic.SetValue(6.2, 0);
    dynamic.AddStatement(L"Low", 0.0, 5.0, RANK_COLOR_ORANGE, RNG_STRING_LESS);
    dynamic.AddStatement(L"Normal", 5.0, 10.0, RANK_COLOR_GREEN, RNG_STRING_BOTH);
    dynamic.AddStatement(L"High", 10.0, 12.0, RANK_COLOR_NONE, RNG_STRING_GREATER);
    // Dynamic scaling writes to the shared settings, so this gauge is drawn last and those before
    // it keep the settings the page started with.
    dynamic.SetWidth(0, true);
    const CRect r5 = scaled(dc, 20, 380, 520, 540);
    dynamic.Draw(dc, &r5, mono);
    // graphSettings returns a reference, so this writes the saved copy back; an early return above
    // would skip it and pass the changed settings to the next page.
    graphSettings() = saved;
}

bool renderPng(const std::string& outDir, const char* name, bool mono)
{
    QImage img(kPageW, kPageH, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        // The block ends the context before the image is saved.
        CImageDC dc(img, mono);
        drawPage(&dc, mono);
    }
    return img.save(QString::fromStdString(outDir + "/" + name + ".png"));
}

bool renderPdf(const std::string& outDir)
{
    const QString file = QString::fromStdString(outDir + "/gauges_print.pdf");
    QPdfWriter writer(file);
    writer.setResolution(600);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageOrientation(QPageLayout::Landscape);
    {
        CPrinterDC dc(writer);
        drawPage(&dc, false);
        // Both pages share one context: the second repeats the layout in monochrome, which here
        // comes from drawPage's flag alone.
        dc.EndPage();
        dc.StartPage();
        drawPage(&dc, true);
    }
    return QFile::exists(file);
}

const gallery::Register colourPage("gauges_colour", [](const std::string& out) { return renderPng(out, "gauges_colour", false); });
const gallery::Register monoPage("gauges_mono", [](const std::string& out) { return renderPng(out, "gauges_mono", true); });
const gallery::Register printPage("gauges_print", [](const std::string& out) { return renderPdf(out); });

} // namespace
