// Uses the installed libraries as a host program would: a chart drawn into an image, and the
// default turbine calibration read from a program directory seeded with the shipped files.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <QGuiApplication>
#include <QImage>

#include "brevan/orvikpft.h"
#include "graph/graph.h"
#include "platform/gdi/targets.h"

namespace fs = std::filesystem;

namespace {

int fail(const char* what)
{
    std::fprintf(stderr, "consumer: %s\n", what);
    return 1;
}

// Pixels of the image drawn in something other than white.
int inked(const QImage& img)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) n += (img.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF ? 1 : 0;
    return n;
}

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);

    // A program directory of the consumer's own, made from the installed templates.
    std::string tmpl = (fs::temp_directory_path() / "tellan-consumer-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return fail("cannot make a program directory");
    const fs::path dir = tmpl;
    std::error_code ec;
    fs::copy(TELLAN_DATADIR, dir, fs::copy_options::recursive, ec);
    if (ec) return fail(("cannot copy the shipped files of " TELLAN_DATADIR ": " + ec.message()).c_str());
    ::setenv("TELLAN_PROGRAM_DIR", dir.c_str(), 1);
    ::setenv("TELLAN_SYSTEM_INI", (dir / "system.ini").c_str(), 1);

    QImage img(320, 200, QImage::Format_RGB32);
    img.fill(Qt::white);
    int drawn = 0;
    {
        G_Chart chart(G_Chart::SL_NONE, 1, GCOLOR_AUTO, RGB(255, 255, 255));
        G_Graph graph;
        G_Curve curve(L"flow", CRV_SOLID);
        for (int i = 0; i <= 10; ++i) curve.AddPoint(i, (i * i) % 7);
        chart.Titolo(L"consumer", nullptr, 9, GTXT_BOLD);
        chart.Attach(&graph, false);
        graph.Attach(&curve, false);
        CImageDC dc(img);
        CRect r(0, 0, img.width(), img.height());
        chart.Draw(&dc, &r);
    }
    drawn = inked(img);

    COrvikPFT device;
    tagTURBINA turbine{};
    const bool read = device.GetDefaultCalTur(turbine);
    fs::remove_all(dir, ec);

    if (drawn == 0) return fail("the chart drew nothing");
    if (!read || turbine.Type != 1 || turbine.Step != 2380) return fail("the default turbine calibration was not read");
    std::printf("consumer: chart drawn (%d pixels), default turbine type %d step %d\n", drawn, turbine.Type,
                turbine.Step);
    return 0;
}
