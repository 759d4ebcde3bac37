// The USB port through the stable name of the udev rule: the map's "USB Link" stands for
// /dev/tellan-usb, a pseudo-terminal for the device's node.
#include <filesystem>
#include <fstream>
#include <stdlib.h>

#include <gtest/gtest.h>

#include "devsim/simulator.h"
#include "link/device.h"
#include "support/devsim_fixture.h"

using namespace tellan;
namespace fs = std::filesystem;

TEST(UsbLink, TheRulesLinkComesBeforeTheSearchAndTheMap)
{
    test::isolatePortMap();
    ::unsetenv("TELLAN_PORT_USB");
    char tmpl[] = "/tmp/tellan-usb-link-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const fs::path dir = tmpl;
    const struct Removed { fs::path p; ~Removed() { std::error_code ec; fs::remove_all(p, ec); } } removed{dir};
    devsim::Simulator sim;
    ASSERT_TRUE(sim.start());
    const fs::path link = dir / "tellan-usb";
    const auto map = [&](const std::string& extra) {
        std::ofstream(dir / "Ports.ini") << "[Ports]\nUSB=/dev/ttyACM3\nUSB Link=" << link.string() << "\n" << extra;
    };
    ::setenv("TELLAN_PORTMAP", (dir / "Ports.ini").c_str(), 1);
    map("");

    EXPECT_EQ(link::resolvePortPath("USB"), "/dev/ttyACM3") << "no link: the map's path";
    fs::create_symlink(dir / "unplugged", link);
    EXPECT_EQ(link::resolvePortPath("USB"), "/dev/ttyACM3") << "a dangling link is no device";
    fs::remove(link);
    fs::create_symlink(sim.slavePath(), link);
    EXPECT_EQ(link::resolvePortPath("USB"), link.string());
    map("USB VID=1234\nUSB PID=abcd\n");   // a terminal has no USB ids to disagree with
    EXPECT_EQ(link::resolvePortPath("USB"), link.string());
    {
        devsim::ScopedPort usb("USB", "/tmp/usb-here");
        EXPECT_EQ(link::resolvePortPath("USB"), "/tmp/usb-here") << "the environment still wins";
    }

    // The port opens through the link and reaches the device's terminal.
    CDevUSB port;
    ASSERT_TRUE(port.OpenDevice(1, 8192, 8192));
    EXPECT_EQ(port.OpenedPath(), link.string());
    EXPECT_TRUE(port.DeviceExist(L"USB"));
    EXPECT_TRUE(port.CloseDevice());
    test::isolatePortMap();
}
