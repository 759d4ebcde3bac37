// The environment of a test program that draws or shows windows.  Including this header gives
// the program, before its first test and until after its last, a private profile environment
// (PrivateProfile) and one QApplication (fonts and widgets need it).
#pragma once

#include <functional>

#include <gtest/gtest.h>

#include "support/profile.h"

namespace tellan::test {

class GuiEnvironment : public ::testing::Environment
{
public:
    void SetUp() override;
    void TearDown() override;

    // The program's profile environment; only between SetUp and TearDown.
    static const PrivateProfile& profile();
};

// Work of an area's own that needs the environment, done once it stands and before the first
// test (e.g. loading settings from the private system profile file).  Call it from a static
// initializer; the order of static initializers does not matter.
bool atGuiSetUp(std::function<void()> work);

inline ::testing::Environment* const g_guiEnvironment = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

} // namespace tellan::test
