// The scene most drawing tests share: one graph on 0..10 both ways, black on white, one red
// curve of a given style word.
#pragma once

#include <QImage>

#include "graph_support.h"
#include "platform/gdi/targets.h"

namespace gtest_graph {

constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);

// One graph on 0..10 both ways (y autoscaled on request), black on white, one red curve.
struct Scene
{
    QImage img{300, 200, QImage::Format_RGB32};
    G_Chart chart{G_Chart::SL_NONE, 0, kBlack, kWhite};
    G_Graph graph;
    G_Curve curve;
    explicit Scene(DWORD style, bool autoY = false) : curve(L"c", style, kRed, 1)
    {
        img.fill(Qt::white);
        graph.AsseX()->Autoscale(false, false);
        graph.AsseX()->Range(0, 10, 0);
        graph.AsseY()->Autoscale(autoY, autoY);
        graph.AsseY()->Range(0, 10, 0);
        graph.Attach(&curve, false);
        chart.Attach(&graph, false);
    }
    void draw()
    {
        CImageDC dc(img);
        CRect r(0, 0, 300, 200);
        chart.Draw(&dc, &r);
    }
    int X(double v) { return graph.AsseX()->Pixel(v); }
    int Y(double v) { return graph.AsseY()->Pixel(v); }
    COLORREF at(int x, int y) const { return px(img, x, y); }
};

} // namespace gtest_graph
