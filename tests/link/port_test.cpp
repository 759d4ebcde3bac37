// Port layer: the port map, opening, failures on stderr, closing and destruction.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "devsim/simulator.h"
#include "link/device.h"
#include "support/devsim_fixture.h"

using namespace tellan;
using tellan::link::resolvePortPath;

namespace {

// Tests how a port name becomes a path, and how a port then opens, fails, closes and changes speed
// on that path. The fixture gives the name tests a private directory and map file, and clears the
// variables that would override it. The lookups show the order of precedence: a port's own
// environment variable, then the map file, then a built-in default. The PortOpen tests use no
// fixture; they run against a simulator's terminal, an in-memory channel pair or the bare message
// function. The environment belongs to the whole process, so what a test sets there must be undone
// before the next one.
class PortMap : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run at the same time out of each other's
        // directories.
        dir = std::filesystem::temp_directory_path() / ("tellan-ports-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        // Only the path is set here. No file is written, so a test that skips writeMap runs with a
        // map that does not exist.
        map = dir / "Ports.ini";
        ::setenv("TELLAN_PORTMAP", map.c_str(), 1);
        // A variable inherited from the shell would win over the map file and change the expected
        // paths.
        for (const char* v : {"TELLAN_PORT_COM1", "TELLAN_PORT_COM2", "TELLAN_PORT_COM3", "TELLAN_PORT_COM4", "TELLAN_PORT_USB"})
            ::unsetenv(v);
    }
    void TearDown() override
    {
        std::filesystem::remove_all(dir);
        // TELLAN_PORTMAP still names the directory just deleted, so the map setting is reset for
        // the tests that follow.
        test::isolatePortMap();
    }
    // The temporary stream truncates the old map and closes at the end of the statement, so the
    // next lookup reads the complete new text.
    void writeMap(const std::string& text) { std::ofstream(map) << text; }

    std::filesystem::path dir, map;
};

} // namespace

TEST_F(PortMap, DefaultsWithoutAMapFile)
{
    // COM numbers start at 1 and ttyS numbers at 0, so COMn becomes ttyS(n-1): COM4 gives
    // /dev/ttyS3.
    EXPECT_EQ(resolvePortPath("COM1"), "/dev/ttyS0");
    EXPECT_EQ(resolvePortPath("COM4"), "/dev/ttyS3");
    EXPECT_EQ(resolvePortPath("com2"), "/dev/ttyS1");
    // No USB serial device with the default id here: the mapped path's default.
    EXPECT_EQ(resolvePortPath("USB"), "/dev/ttyACM0");
    // An unknown name, a missing number, the number 0 and trailing characters all give an empty
    // path, not a nearby port.
    EXPECT_EQ(resolvePortPath("LPT1"), "");
    EXPECT_EQ(resolvePortPath("COM"), "");
    EXPECT_EQ(resolvePortPath("COM0"), "");
    EXPECT_EQ(resolvePortPath("COM1x"), "");
}

TEST_F(PortMap, MapFileAndEnvironmentOverrides)
{
    writeMap("[Ports]\nCOM2=/dev/ttyUSB7\nUSB=/dev/ttyACM3\nUSB VID=1234\nUSB PID=abcd\n");
    EXPECT_EQ(resolvePortPath("COM2"), "/dev/ttyUSB7");
    // COM3 has no entry in the map, so it keeps its default although the file maps other ports.
    EXPECT_EQ(resolvePortPath("COM3"), "/dev/ttyS2");
    EXPECT_EQ(resolvePortPath("USB"), "/dev/ttyACM3");   // no device 1234:abcd is attached
    devsim::ScopedPort com2("COM2", "/tmp/elsewhere");
    EXPECT_EQ(resolvePortPath("COM2"), "/tmp/elsewhere");
    {
        devsim::ScopedPort usb("USB", "/tmp/usb-here");
        EXPECT_EQ(resolvePortPath("USB"), "/tmp/usb-here");
    }
    // Leaving the block ended the override, so the map's entry shows again.
    EXPECT_EQ(resolvePortPath("USB"), "/dev/ttyACM3");
}

TEST_F(PortMap, AMapSettingThatMapsNothingIsSaidOnce)
{
    struct Case { std::string file; std::string says; };
    std::filesystem::create_directory(dir / "adir");
    // Opening the stream is enough to create the file, which stays at zero length.
    std::ofstream(dir / "empty.ini").flush();
    const Case cases[] = {
        {(dir / "absent.ini").string(), "does not exist"},
        {(dir / "empty.ini").string(), "is empty"},
        {(dir / "adir").string(), "is a directory"},
    };
    for (const Case& c : cases) {
        ::setenv("TELLAN_PORTMAP", c.file.c_str(), 1);
        ::testing::internal::CaptureStderr();
        // A useless map setting does not stop the lookup: both ports still resolve to their
        // defaults.
        EXPECT_EQ(resolvePortPath("COM2"), "/dev/ttyS1");
        EXPECT_EQ(resolvePortPath("COM3"), "/dev/ttyS2");
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("TELLAN_PORTMAP: " + c.file + " " + c.says), std::string::npos) << err;
        // Two lookups ran under this setting but only one line may appear. Each case names another
        // path, so each gets its own message.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
    writeMap("[Ports]\nCOM2=/dev/ttyUSB7\n");
    ::setenv("TELLAN_PORTMAP", map.c_str(), 1);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(resolvePortPath("COM2"), "/dev/ttyUSB7");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(PortMap, DeviceExistAnswersForTheMappedPath)
{
    devsim::Simulator sim;
    ASSERT_TRUE(sim.start());
    // COM3 leads to a live terminal and COM4 to a path that is never created, while COM2 comes
    // from the environment override below.
    writeMap("[Ports]\nCOM3=" + sim.slavePath() + "\nCOM4=" + (dir / "absent").string() + "\n");
    std::ofstream(dir / "plain") << "not a device";
    devsim::ScopedPort com2("COM2", (dir / "plain").string());
    CDevRS232 port;
    EXPECT_TRUE(port.DeviceExist(L"COM3"));
    EXPECT_TRUE(port.DeviceExist("COM3"));
    EXPECT_FALSE(port.DeviceExist(L"COM4"));
    EXPECT_FALSE(port.DeviceExist(L"COM2"));        // a plain file is no serial port
    EXPECT_FALSE(port.DeviceExist(L"PRN"));
    // The cast selects the wide-character overload; a null name is answered with false.
    EXPECT_FALSE(port.DeviceExist(static_cast<const wchar_t*>(nullptr)));
    EXPECT_FALSE(port.IsDeviceOpen());
}

TEST(PortOpen, OpensThroughThePortTypesAndCloses)
{
    test::isolatePortMap();
    devsim::Simulator sim;
    ASSERT_TRUE(sim.start());
    devsim::ScopedPort com3("COM3", sim.slavePath());
    devsim::ScopedPort usb("USB", sim.slavePath());

    // The port is held by its base type, so the casts below and the delete through CDevice also
    // check that the type hierarchy supports this use.
    CDevice* serial = new CDevRS232;
    CRS232Type* serialType = dynamic_cast<CRS232Type*>(serial);
    ASSERT_NE(serialType, nullptr);
    EXPECT_TRUE(serialType->OpenDevice(3, 3, 8192, 8192));
    auto* hw = dynamic_cast<CHWDevice*>(serial);
    EXPECT_TRUE(hw->IsDeviceOpen());
    EXPECT_EQ(hw->OpenedPath(), sim.slavePath());
    EXPECT_TRUE(serialType->OpenDevice(3, 3, 8192, 8192));   // already open: stays open
    EXPECT_TRUE(hw->CloseDevice());
    EXPECT_FALSE(hw->IsDeviceOpen());
    // There is nothing left to close, and the return value says so.
    EXPECT_FALSE(hw->CloseDevice());
    delete serial;

    CDevUSB* u = new CDevUSB;
    EXPECT_TRUE(static_cast<CUSBType*>(u)->OpenDevice(1, 8192, 8192));
    EXPECT_TRUE(u->IsDeviceOpen());
    // The port is deleted while still open. Had the destructor kept the terminal, the open below
    // would be refused as busy, as in the next test.
    delete static_cast<CDevice*>(u);   // destroying the port releases it: another can open it
    CDevUSB again;
    EXPECT_TRUE(again.OpenDevice(1, 8192, 8192));
}

TEST(PortOpen, FailuresSayWhyOnceOnStderr)
{
    test::isolatePortMap();
    devsim::Simulator sim;
    ASSERT_TRUE(sim.start());
    devsim::ScopedPort com3("COM3", sim.slavePath());
    devsim::ScopedPort com4("COM4", "/nonexistent/ttyX");

    CDevRS232 missing;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(missing.OpenDevice(4, 3, 8192, 8192));
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("COM4 (/nonexistent/ttyX)"), std::string::npos) << err;
    EXPECT_NE(err.find("no such device"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_FALSE(missing.IsDeviceOpen());

    // Both objects resolve COM3 to the same terminal. The first must stay open while the second
    // tries, since its hold is what makes the port busy.
    CDevRS232 first, second;
    ASSERT_TRUE(first.OpenDevice(3, 3, 8192, 8192));
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(second.OpenDevice(3, 3, 8192, 8192));
    err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("busy"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

TEST(PortOpen, DescribesEachKindOfFailure)
{
    using tellan::link::describeOpenFailure;
    // The text is built from the name, path and errno passed in, so no such device or failure has
    // to exist on the test machine.
    const std::string perm = describeOpenFailure("COM1", "/dev/ttyS0", EACCES);
    EXPECT_NE(perm.find("permission denied"), std::string::npos) << perm;
    EXPECT_NE(perm.find("dialout"), std::string::npos) << perm;
    // Not a question of cabling or power: the node is there.
    EXPECT_NE(perm.find("the port exists"), std::string::npos) << perm;
    EXPECT_EQ(perm.find("connected"), std::string::npos) << perm;
    EXPECT_NE(describeOpenFailure("COM1", "/dev/ttyS0", EBUSY).find("busy"), std::string::npos);
    EXPECT_NE(describeOpenFailure("USB", "/dev/ttyACM0", ENOENT).find("no such device"), std::string::npos);
    EXPECT_NE(describeOpenFailure("COM2", "/tmp/x", ENOTTY).find("not a serial port"), std::string::npos);
}

TEST(PortOpen, AnAttachedChannelIsAnOpenPort)
{
    // The pair joins two ends in memory: the port takes host and the test plays the device. No
    // path is involved, hence the empty OpenedPath below.
    link::ChannelPair pair = link::makeChannelPair();
    CDevRS232 port;
    EXPECT_TRUE(port.SetSpeed(115200));
    EXPECT_FALSE(port.AttachChannel(nullptr));
    ASSERT_TRUE(port.AttachChannel(pair.host));
    EXPECT_TRUE(port.IsDeviceOpen());
    EXPECT_EQ(port.Channel(), pair.host);
    EXPECT_EQ(pair.host->speed(), 115200);   // the speed set before the open applies
    EXPECT_EQ(port.OpenedPath(), "");
    // The result is true because the port is open, not because the new channel was taken; the next
    // line shows the first one still in place.
    EXPECT_TRUE(port.AttachChannel(link::makeChannelPair().host));   // already open: stays as it is
    EXPECT_EQ(port.Channel(), pair.host);
    // A refused speed does not close the port, so CloseDevice below still finds it open.
    EXPECT_FALSE(port.SetSpeed(12345));
    EXPECT_TRUE(port.CloseDevice());
    EXPECT_FALSE(port.IsDeviceOpen());
    EXPECT_TRUE(pair.device->peerClosed());
    EXPECT_FALSE(port.AttachChannel(pair.host));   // a closed channel does not open again

    // A lost link may be replaced by a new one.
    link::ChannelPair second = link::makeChannelPair();
    ASSERT_TRUE(port.AttachChannel(second.host));
    // The device end closes and CloseDevice is not called. The port must notice this itself, or
    // the attach below would keep the dead channel as it kept the live one above.
    second.device->close();
    EXPECT_FALSE(port.IsDeviceOpen());
    link::ChannelPair third = link::makeChannelPair();
    EXPECT_TRUE(port.AttachChannel(third.host));
    EXPECT_TRUE(port.IsDeviceOpen());
}

TEST(PortOpen, SpeedIsKeptForTheNextOpen)
{
    test::isolatePortMap();
    devsim::Simulator sim;
    ASSERT_TRUE(sim.start());
    devsim::ScopedPort com3("COM3", sim.slavePath());
    CDevRS232 port;
    // No device is open yet, so the value is only remembered. The open below must succeed with it,
    // and the speed can still be changed afterwards.
    EXPECT_TRUE(port.SetSpeed(115200));
    ASSERT_TRUE(port.OpenDevice(3, 3, 8192, 8192));
    EXPECT_TRUE(port.SetSpeed(9600));
    EXPECT_FALSE(port.SetSpeed(12345));   // termios knows no such speed
}
