#include "gauge_fixture.h"

#include "platform/multires.h"

namespace gauge_test {
namespace {

// The languages as a program sets them at start, and the settings loaded once, from the
// private system profile file, before any test changes them.
[[maybe_unused]] const bool g_setUp = tellan::test::atGuiSetUp([] {
    MultiRes().SetDLSLanguage(nullptr, 0, 0);
    graphSettings();
});

} // namespace

void SettingsTest::SetUp()
{
    graphSettings() = GraphSettings{};
}

void SettingsTest::TearDown()
{
    graphSettings() = GraphSettings{};
}

} // namespace gauge_test
