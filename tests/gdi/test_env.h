// Test programs of the drawing layer: one QGuiApplication (fonts need it) and a private system
// profile file, both made before any test runs.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

#include "platform/gdi/dc.h"

class GdiEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        m_ini = QDir::tempPath().toStdString() + "/tellan_gdi_test_" + std::to_string(::getpid()) + ".ini";
        std::remove(m_ini.c_str());
        ::setenv("TELLAN_SYSTEM_INI", m_ini.c_str(), 1);
        static int argc = 1;
        static char name[] = "test";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override
    {
        m_app.reset();
        std::remove(m_ini.c_str());
    }
    static const std::string& iniPath() { return m_ini; }

private:
    std::unique_ptr<QApplication> m_app;
    static inline std::string m_ini;
};

inline const auto* const g_gdiEnvironment = ::testing::AddGlobalTestEnvironment(new GdiEnvironment);

// A white image of w x h.
inline QImage whiteImage(int w, int h, QRgb fill = 0xFFFFFFFF)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(fill);
    return img;
}

// COLORREF of an image pixel.
inline COLORREF px(const QImage& img, int x, int y)
{
    const QRgb p = img.pixel(x, y);
    return RGB(qRed(p), qGreen(p), qBlue(p));
}

// The bounding box of pixels that differ from `background` (empty when none does).
inline CRect inkBox(const QImage& img, QRgb background = 0xFFFFFFFF)
{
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
