// tellan doctor and the stable name of the udev rule: the USB port reaches the device through
// the link ("USB Link" of the port map stands for /dev/tellan-usb) and says where it leads.
#include "cli_fixture.h"

namespace tellan::test {
namespace {

using DoctorLinkTest = CliFixture;

TEST_F(DoctorLinkTest, TheUsbPortThroughTheRulesLink)
{
    const std::string link = (dir() / "tellan-usb").string();
    fs::create_symlink(slavePath(), link);
    write("Ports.ini", "[Ports]\nUSB=/nonexistent/ttyACM9\nUSB Link=" + link + "\n");
    const Outcome r = tellan({"doctor", "--port", "USB"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "ok       the node exists: USB (" + link + "), a link to " + slavePath())) << r.out;
    EXPECT_TRUE(contains(r.out, "ok       the device answers")) << r.out;
    EXPECT_TRUE(received("Begin 65535"));

    // Unplugged: the link dangles, and the map's own path is what is missing.
    fs::remove(link);
    fs::create_symlink(dir() / "gone", link);
    const Outcome gone = tellan({"doctor", "--port", "USB"});
    EXPECT_EQ(gone.code, 3) << gone.out;
    EXPECT_TRUE(contains(gone.out, "FAILED   the node exists: USB (/nonexistent/ttyACM9) does not exist")) << gone.out;
}

} // namespace
} // namespace tellan::test
