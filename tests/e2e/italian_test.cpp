// The device manager started with an Italian locale and no TELLAN_LANG, as a user's desktop
// starts it: its windows come up in Italian from the language files of its program directory.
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

bool isPng(const fs::path& file)
{
    FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) return false;
    std::array<unsigned char, 8> head{};
    const bool ok = std::fread(head.data(), 1, head.size(), f) == head.size() &&
                    head == std::array<unsigned char, 8>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::fclose(f);
    return ok;
}

} // namespace

TEST(DeviceManagerInItalian, MainWindowAndSystemInformationFollowTheLocale)
{
    if (run("command -v xvfb-run >/dev/null 2>&1").status != 0) GTEST_SKIP() << "xvfb-run is not installed (scripts/setup installs it)";
    tellan::test::TempDir dir;
    for (const char* name : {"Default.bld", "Device.bld", "Signals.ini"}) fs::copy_file(kResources / name, dir.path() / name);
    fs::create_directory(dir.path() / "lang");
    for (const char* name : {"en.ini", "it.ini"}) fs::copy_file(kResources / "lang" / name, dir.path() / "lang" / name);
    tellan::devsim::Simulator sim;
    ASSERT_TRUE(sim.start());

    const fs::path shots = dir.path() / "shots";
    dir.write("tour.txt", "wait-dialog 102\n"
                          "expect-text 1000 \"Pannello di controllo\"\n"
                          "expect-text 1 \"Chiudi\"\n"
                          "shot " + (shots / "main-dialog-it.png").string() + "\n"
                          "click 1009\n"
                          "wait-dialog 130\n"
                          "expect-text 1003 \"Salva rapporto\"\n"
                          "expect-text 1004 \"Inizializzazione\"\n"
                          "expect-text 1 \"Chiudi\"\n"
                          "shot " + (shots / "system-information-it.png").string() + "\n"
                          "click 1\n"
                          "wait-dialog 102\n"
                          "wait-enabled 1\n"
                          "click 1\n");
    fs::create_directory(shots);
    // The language comes from the locale alone; the language files from the program directory.
    // The system profile file too is the test's own: not the user's, not shared with tests beside it.
    const std::string env = "env -u TELLAN_LANG -u TELLAN_LANG_DIR -u LC_ALL -u LC_MESSAGES LANG=it_IT.UTF-8 TELLAN_PROGRAM_DIR='" +
                            dir.path().string() + "' TELLAN_SYSTEM_INI='" + (dir.path() / "system.ini").string() +
                            "' TELLAN_PORT_USB='" + sim.slavePath() +
                            "' TELLAN_PORT_COM1=/nonexistent TELLAN_PORT_COM2=/nonexistent TELLAN_PORT_COM3=/nonexistent "
                            "TELLAN_PORT_COM4=/nonexistent QT_QPA_PLATFORM=xcb";
    const Result r = run(env + " " + tellan::test::xvfbRun() + " '" TELLAN_TEST_PROGRAM "' --tour '" +
                         (dir.path() / "tour.txt").string() + "' 2>&1");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(isPng(shots / "main-dialog-it.png")) << r.out;
    EXPECT_TRUE(isPng(shots / "system-information-it.png")) << r.out;
}
