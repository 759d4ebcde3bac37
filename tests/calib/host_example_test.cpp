// The example host program calib_host as a process under Xvfb against the simulated device: it
// begins a calibration on its window, reads values, runs commands chosen from the calibration
// menu and stops cleanly.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>

#include "devsim/simulator.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

const fs::path kResources = TELLAN_SOURCE_RESOURCES;

using Result = tellan::test::ProcessResult;

Result run(const std::string& command)
{
    return tellan::test::runCommand(command);
}

bool has(const Result& r, const std::string& text)
{
    return r.out.find(text) != std::string::npos;
}

class HostExample : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (run("command -v xvfb-run >/dev/null 2>&1").status != 0) GTEST_SKIP() << "xvfb-run is not installed (scripts/setup installs it)";
        for (const char* name : {"Default.bld", "Device.bld", "Signals.ini"}) fs::copy_file(kResources / name, m_dir.path() / name);
        ASSERT_TRUE(m_sim.start());
    }

    // calib_host under a server of its own; USB is the simulated device, COM2 a port that is absent.
    Result runHost(const std::string& args)
    {
        // The system profile file too is the test's own: not the user's, not shared with tests beside it.
        const std::string env = "TELLAN_PROGRAM_DIR='" + m_dir.path().string() + "' TELLAN_SYSTEM_INI='" + (m_dir.path() / "system.ini").string() +
                                "' TELLAN_LANG_DIR='" + (kResources / "lang").string() +
                                "' TELLAN_LANG=en TELLAN_PORTMAP=/nonexistent/Ports.ini TELLAN_PORT_USB='" + m_sim.slavePath() +
                                "' TELLAN_PORT_COM2=/nonexistent QT_QPA_PLATFORM=xcb";
        return run(env + " " + tellan::test::xvfbRun() + " '" TELLAN_CALIB_HOST "' " + args + " 2>&1");
    }

    tellan::test::TempDir m_dir;
    tellan::devsim::Simulator m_sim;
};

TEST_F(HostExample, BeginsRunsMenuCommandsAndStops)
{
    m_sim.setParam(2049, 250);
    // A tour closes the control panel that 32774 opens, as a user would.
    m_dir.write("tour.txt", "wait-dialog 15030\nprint \"panel open\"\nclick 15058\n");
    const Result r = runHost("--batch --port 70 --read 2063:30 --read 2049 --choose 32776 --choose 32774 --choose 32778 --tour '" +
                             (m_dir.path() / "tour.txt").string() + "'");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has(r, "begin: true")) << r.out;
    EXPECT_TRUE(has(r, "values (2 read): 2063=")) << r.out;
    EXPECT_TRUE(has(r, " 2049=250.00")) << r.out;
    EXPECT_TRUE(has(r, "chose 32776\ncommand 32776: 0\n")) << r.out;
    // The control panel runs on the calibration's port and reports 1.
    EXPECT_TRUE(has(r, "panel open")) << r.out;
    EXPECT_TRUE(has(r, "command 32774: 1\n")) << r.out;
    EXPECT_TRUE(has(r, "chose 32778\ncommand 32778: 0\nstopped\n")) << r.out;

    const auto commands = m_sim.commands();
    ASSERT_FALSE(commands.empty());
    auto begin = std::find_if(commands.begin(), commands.end(), [](const auto& c) { return std::string(c.kindName()) == "Begin"; });
    ASSERT_NE(begin, commands.end());
    EXPECT_EQ(m_sim.programFileName(), "MICROPRO.PFN");
    auto start = std::find_if(begin, commands.end(), [](const auto& c) { return std::string(c.kindName()) == "StartTest"; });
    ASSERT_NE(start, commands.end());
    EXPECT_EQ(start->code, 0);
    // Stop ends the device test last.
    EXPECT_STREQ(commands.back().kindName(), "EndTest");
    // The turbine gains of CalibPFT.ini went to the device with the panel's uploads.
    EXPECT_EQ(m_sim.param(2063), 1012);
}

TEST_F(HostExample, APortThatDoesNotOpenEndsTheProgram)
{
    const Result r = runHost("--batch --port 2");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(has(r, "message: The communication port could not be opened.")) << r.out;
    EXPECT_TRUE(has(r, "begin: false")) << r.out;
    EXPECT_TRUE(m_sim.commands().empty());
}

TEST_F(HostExample, BadOptionsAreNamed)
{
    struct Case { const char* args; int status; const char* text; };
    const Case cases[] = {
        {"--help", 0, "--choose"},
        {"--version", 0, "calib_host 1.0"},
        {"--port 0", 2, "--port"},
        {"--read 2063:x", 2, "2063:x"},
        {"--choose 70000", 2, "--choose"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = run(std::string("'" TELLAN_CALIB_HOST "' ") + c.args + " 2>&1");
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_TRUE(has(r, c.text)) << r.out;
    }
}

} // namespace
