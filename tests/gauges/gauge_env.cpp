/*
 * Sets up the gauge test process and holds the tests' pixel helpers. The global environment first
 * points the variables at a private directory and the source tree's language files, then creates
 * the application and loads the settings, so the load sees those variables. SettingsTest puts the
 * shared settings back to their defaults before and after a test, and countPixels() and anyPixel()
 * compare colours through pixel().
 */
#include "gauge_env.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include <QApplication>

#include "platform/multires.h"
#include "test_support.h"

namespace gauge_test {
namespace {

class Environment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        m_dir = std::make_unique<tellan::test::TempDir>();
        ::setenv("TELLAN_SYSTEM_INI", (m_dir->path() / "system.ini").c_str(), 1);
        ::setenv("TELLAN_LANG_DIR", TELLAN_SOURCE_DIR "/resources/lang", 1);
        ::setenv("TELLAN_LANG", "en", 1);
        // QApplication keeps references to argc and argv, so they are static to outlive SetUp().
        static int argc = 1;
        static char name[] = "test_gauges";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
        MultiRes().SetDLSLanguage(nullptr, 0, 0);
        graphSettings(); // loads once, from the private file
    }
    void TearDown() override
    {
        m_app.reset();
        m_dir.reset();
    }

private:
    std::unique_ptr<tellan::test::TempDir> m_dir;
    std::unique_ptr<QApplication> m_app;
};

// googletest takes ownership of the environment and deletes it.
[[maybe_unused]] ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new Environment);

} // namespace

void SettingsTest::SetUp()
{
    graphSettings() = GraphSettings{};
}

void SettingsTest::TearDown()
{
    graphSettings() = GraphSettings{};
}

QImage whiteImage(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    return img;
}

COLORREF pixel(const QImage& img, int x, int y)
{
    const QRgb p = img.pixel(x, y);
    return RGB(qRed(p), qGreen(p), qBlue(p));
}

int countPixels(const QImage& img, const CRect& box, COLORREF c)
{
    int n = 0;
    // Clips the box to the image; right and bottom are exclusive.
    for (int y = std::max(box.top, 0); y < std::min(box.bottom, img.height()); ++y)
        for (int x = std::max(box.left, 0); x < std::min(box.right, img.width()); ++x)
            n += pixel(img, x, y) == c ? 1 : 0;
    return n;
}

bool anyPixel(const QImage& img, const CRect& box, COLORREF c)
{
    return countPixels(img, box, c) > 0;
}

} // namespace gauge_test
