// Shared set-up of the gauge tests: a GUI application for fonts, the source tree's language
// files, a private system profile file, and the engine's settings back at their defaults.
#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include "graph/graphsettings.h"
#include "platform/wintypes.h"

namespace gauge_test {

class SettingsTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
};

// A white image of the given size.
QImage whiteImage(int w, int h);
COLORREF pixel(const QImage& img, int x, int y);
// Whether any pixel of the box has the colour.
bool anyPixel(const QImage& img, const CRect& box, COLORREF c);
// Number of pixels of the box with the colour.
int countPixels(const QImage& img, const CRect& box, COLORREF c);

} // namespace gauge_test
