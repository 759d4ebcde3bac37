/*
 * Reads pixels one by one, ignoring alpha, and treats boxes as half-open: right and bottom lie one
 * past the last pixel.
 */
#include "support/pixels.h"

#include <algorithm>

namespace tellan::test {

QImage whiteImage(int w, int h, QRgb fill)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(fill);
    return img;
}

COLORREF px(const QImage& img, int x, int y)
{
    const QRgb p = img.pixel(x, y);
    return RGB(qRed(p), qGreen(p), qBlue(p));
}

CRect inkBox(const QImage& img, QRgb background)
{
    // Starts inside out, so that the first differing pixel sets all four sides: a single one at
    // (3, 5) gives 3, 5, 4, 6.
    CRect box(img.width(), img.height(), 0, 0);
    bool any = false;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if ((img.pixel(x, y) & 0xFFFFFF) != (background & 0xFFFFFF)) {
                any = true;
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x + 1);
                box.bottom = std::max(box.bottom, y + 1);
            }
    return any ? box : CRect();
}

int countPixels(const QImage& img, const CRect& box, COLORREF c)
{
    int n = 0;
    // Clipping keeps pixel() inside the image: in one 10 wide, a box from -2 to 20 covers x 0 to
    // 9.
    for (int y = std::max(box.top, 0); y < std::min(box.bottom, img.height()); ++y)
        for (int x = std::max(box.left, 0); x < std::min(box.right, img.width()); ++x)
            n += px(img, x, y) == c ? 1 : 0;
    return n;
}

bool anyPixel(const QImage& img, const CRect& box, COLORREF c)
{
    return countPixels(img, box, c) > 0;
}

} // namespace tellan::test
