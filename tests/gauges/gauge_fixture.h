// The gauge tests' fixture: the engine's settings back at their defaults around each test, over
// the GUI programs' environment (the source tree's language files, a private system profile).
#pragma once

#include <gtest/gtest.h>

#include <QImage>

#include "graph/graphsettings.h"
#include "platform/wintypes.h"
#include "support/gui.h"
#include "support/pixels.h"

namespace gauge_test {

class SettingsTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
};

using tellan::test::anyPixel;
using tellan::test::countPixels;
using tellan::test::whiteImage;
inline COLORREF pixel(const QImage& img, int x, int y)
{
    return tellan::test::px(img, x, y);
}

} // namespace gauge_test
