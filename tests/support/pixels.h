// Pixel probes of images drawn by the tests.
#pragma once

#include <QImage>

#include "platform/wintypes.h"

namespace tellan::test {

// An image of w x h filled with one colour (white unless told).
QImage whiteImage(int w, int h, QRgb fill = 0xFFFFFFFF);
// The COLORREF of one pixel.
COLORREF px(const QImage& img, int x, int y);
// The bounding box of the pixels that differ from `background` (empty when none does).
CRect inkBox(const QImage& img, QRgb background = 0xFFFFFFFF);
// The number of pixels of the box, clipped to the image, that have colour c.
int countPixels(const QImage& img, const CRect& box, COLORREF c);
// Whether any pixel of the box, clipped to the image, has colour c.
bool anyPixel(const QImage& img, const CRect& box, COLORREF c);

} // namespace tellan::test
