// The device manager started as a process under Xvfb on the simulated device: its "Control
// Panel" button runs the panel's device side, and the main window comes back enabled.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include <sys/wait.h>

#include "devsim/simulator.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "tsi/password.h"

namespace fs = std::filesystem;

namespace {

const fs::path kResources = TELLAN_SOURCE_RESOURCES;

using Result = tellan::test::ProcessResult;

Result run(const std::string& command)
{
    return tellan::test::runCommand(command);
}

class DeviceManager : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (run("command -v xvfb-run >/dev/null 2>&1").status != 0) GTEST_SKIP() << "xvfb-run is not installed (scripts/setup installs it)";
        for (const char* name : {"Default.bld", "Device.bld", "Signals.ini"}) fs::copy_file(kResources / name, m_dir.path() / name);
        ASSERT_TRUE(m_sim.start());
    }

    // Test with a tour, under a server of its own; the environment points USB at the device.
    Result runTest(const std::string& tour)
    {
        m_dir.write("tour.txt", tour);
        // The system profile file too is the test's own: not the user's, not shared with tests beside it.
        const std::string env = "TELLAN_PROGRAM_DIR='" + m_dir.path().string() + "' TELLAN_SYSTEM_INI='" + (m_dir.path() / "system.ini").string() +
                                "' TELLAN_LANG_DIR='" + (kResources / "lang").string() +
                                "' TELLAN_LANG=en TELLAN_PORT_USB='" + m_sim.slavePath() + "' TELLAN_PORT_COM1=/nonexistent " +
                                "TELLAN_PORT_COM2=/nonexistent TELLAN_PORT_COM3=/nonexistent TELLAN_PORT_COM4=/nonexistent QT_QPA_PLATFORM=xcb";
        return run(env + " " + tellan::test::xvfbRun() + " '" TELLAN_TEST_PROGRAM "' --tour '" +
                   (m_dir.path() / "tour.txt").string() + "' 2>&1");
    }

    tellan::test::TempDir m_dir;
    tellan::devsim::Simulator m_sim;
};

TEST_F(DeviceManager, ControlPanelButtonRunsThePanelAndReturnsToTheMainWindow)
{
    const Result r = runTest(
        "wait-dialog 102\n"
        "expect-text 1001 \"USB\"\n"
        "click 1000\n"
        "wait-dialog 15030\n"
        "print \"panel open\"\n"
        "click 15058\n"
        "wait-enabled 1001 1000 1009 1\n"
        "wait-dialog 102\n"
        "expect-enabled 1001 1000 1009 1\n"
        "print \"main window back\"\n"
        "click 1\n");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("panel open"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("main window back"), std::string::npos) << r.out;

    // The panel's device side: begin communication, the uploads, operating selection 0,
    // device test 0, and the end of the test when the port closes.
    const auto commands = m_sim.commands();
    ASSERT_FALSE(commands.empty());
    EXPECT_STREQ(commands.front().kindName(), "Begin");
    EXPECT_EQ(m_sim.programFileName(), "MICROPRO.PFN");
    const auto writes = m_sim.paramWrites();
    const auto selection = std::find(writes.begin(), writes.end(), tellan::devsim::ParamWrite{2114, 0});
    EXPECT_NE(selection, writes.end());
    auto start = std::find_if(commands.begin(), commands.end(), [](const auto& c) { return std::string(c.kindName()) == "StartTest"; });
    ASSERT_NE(start, commands.end());
    EXPECT_EQ(start->code, 0);
    EXPECT_STREQ(commands.back().kindName(), "EndTest");
    // Close stored the port it showed.
    EXPECT_NE(m_dir.read("Test.ini").find("ComPort=70"), std::string::npos);
}

TEST_F(DeviceManager, TsiButtonReadsTheRecordsSendsTheClockAndReturnsToTheMainWindow)
{
    const Result r = runTest(
        "wait-dialog 102\n"
        "click 1009\n"
        "wait-dialog 130\n"
        "click 1\n"
        "wait-dialog 102\n"
        "wait-enabled 1001 1000 1009 1\n"
        "click 1\n");
    ASSERT_EQ(r.status, 0) << r.out;

    // The dialog's own link: the two records and the version read, then the date and time.
    std::vector<std::uint16_t> codes;
    for (const auto& c : m_sim.commands())
        if (c.code == 8201 || c.code == 12304 || c.code == 2129 || c.code == 8204) codes.push_back(c.code);
    EXPECT_EQ(codes, (std::vector<std::uint16_t>{8201, 12304, 2129, 8204}));
}

// The option that the damaged-setting message names exists, and stores what the dialog checks.
TEST(DeviceManagerOptions, SetServicePasswordStoresTheHashOfStandardInput)
{
    tellan::test::TempDir dir;
    const std::string env = "TELLAN_PROGRAM_DIR='" + dir.path().string() + "' ";
    const std::string program = "'" TELLAN_TEST_PROGRAM "'";

    const Result help = run(program + " --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--set-service-password"), std::string::npos) << help.out;

    const Result set = run("printf 'new service pass\\n' | " + env + program + " --set-service-password 2>&1");
    ASSERT_EQ(set.status, 0) << set.out;
    EXPECT_NE(set.out.find("Test.ini"), std::string::npos) << set.out;
    const std::string ini = dir.read("Test.ini");
    EXPECT_EQ(ini.find("new service pass"), std::string::npos);
    const std::string key = std::string("ServicePasswordHash=");
    const auto at = ini.find(key);
    ASSERT_NE(at, std::string::npos) << ini;
    const std::string hash = ini.substr(at + key.size(), ini.find_first_of("\r\n", at) - at - key.size());
    const auto stored = tellan::tsi::ServicePassword::FromHash(hash);
    EXPECT_TRUE(stored.Verify(L"new service pass"));
    EXPECT_FALSE(stored.Verify(L"New service pass"));

    // Refused input changes nothing and ends with 1; a tour cannot come with it (a usage error).
    EXPECT_EQ(run("printf '\\n' | " + env + program + " --set-service-password 2>&1").status, 1);
    EXPECT_EQ(run(env + program + " --set-service-password --tour /dev/null 2>&1").status, 2);
    EXPECT_EQ(dir.read("Test.ini"), ini);
}

} // namespace
