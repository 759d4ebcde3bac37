// Port layer: a port mapped to a node that is no terminal fails to open at once, says why once,
// and leaves the node as it was (a FIFO without a writer would block a plain open forever).
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "devsim/simulator.h"
#include "link/device.h"
#include "support/devsim_fixture.h"

using namespace tellan;

// Points COM3 at a FIFO, a regular file, /dev/null and a directory in turn, and expects each open
// to return false, leave no channel, and print a single stderr line with the port, the path and
// the cause. The nodes live in a fresh temporary directory that a local guard deletes at the end.
// After the loop the file and the FIFO are looked at again, because a failed open must not have
// written to or replaced them.
TEST(PortNotATerminal, OpenFailsAtOnceAndLeavesTheNodeAlone)
{
    test::isolatePortMap();
    std::string tmpl = (std::filesystem::temp_directory_path() / "tellan-nodes-XXXXXX").string();
    // mkdtemp writes the final name over the X characters in tmpl, so dir may only be built from
    // it after this call.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const std::filesystem::path dir = tmpl;
    // The destructor runs on every way out of the test, including the early return of a failed
    // ASSERT below.
    struct Remove
    {
        std::filesystem::path p;
        ~Remove() { std::filesystem::remove_all(p); }
    } remove{dir};
    const auto fifo = dir / "fifo", file = dir / "file", sub = dir / "dir";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::ofstream(file) << "recorded bytes\n";
    std::filesystem::create_directory(sub);

    const struct
    {
        std::string path;
        const char* says;
    } cases[] = {
        {fifo.string(), "not a serial port"},
        {file.string(), "not a serial port"},
        {"/dev/null", "not a serial port"},
        {sub.string(), "Is a directory"},
    };
    for (const auto& c : cases) {
        devsim::ScopedPort com3("COM3", c.path);
        CDevRS232 port;
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(port.OpenDevice(3, 3, 8192, 8192)) << c.path;
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(port.IsDeviceOpen()) << c.path;
        EXPECT_EQ(port.Channel(), nullptr) << c.path;
        EXPECT_NE(err.find("COM3 (" + c.path + ")"), std::string::npos) << err;
        EXPECT_NE(err.find(c.says), std::string::npos) << c.path << ": " << err;
        // One newline means one message: a second report of the same failure would raise the count
        // to 2.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "recorded bytes\n") << "a regular file taken for a port is not touched";
    struct stat st{};
    ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}
