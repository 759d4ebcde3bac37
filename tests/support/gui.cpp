/*
 * Sets up the profile environment, then the QApplication, then runs the work queued by
 * atGuiSetUp(), and takes the two down in reverse order.
 */
#include "support/gui.h"

#include <memory>
#include <vector>

#include <QApplication>

namespace tellan::test {
namespace {

std::unique_ptr<PrivateProfile> g_profile;
std::unique_ptr<QApplication> g_app;

std::vector<std::function<void()>>& setUpWork()
{
    // Built on first use, so static initializers of other files can add work in any order.
    static std::vector<std::function<void()>> work;
    return work;
}

} // namespace

void GuiEnvironment::SetUp()
{
    g_profile = std::make_unique<PrivateProfile>();
    // QApplication keeps referring to argc and argv, which must therefore outlive it.
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    g_app = std::make_unique<QApplication>(argc, argv);
    for (const auto& work : setUpWork()) work();
}

void GuiEnvironment::TearDown()
{
    g_app.reset();
    g_profile.reset();
}

const PrivateProfile& GuiEnvironment::profile()
{
    return *g_profile;
}

bool atGuiSetUp(std::function<void()> work)
{
    setUpWork().push_back(std::move(work));
    return true;
}

} // namespace tellan::test
