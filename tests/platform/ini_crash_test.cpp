// A writer killed at any moment of a save leaves the old or the new file, never a mix.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <random>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/ini.h"
#include "support/temp_dir.h"

using tellan::test::TempDir;

namespace {

// About 15 KB of signal sections: a save is long enough to be cut in the middle.
std::string bigProfile()
{
    std::string s = "; calibration file\n";
    for (int sec = 0; sec < 8; ++sec) {
        s += "[0x" + std::to_string(1000 + sec) + "]\n";
        for (int k = 0; k < 20; ++k)
            s += "Key" + std::to_string(k) + "=" + std::string(90, char('a' + (sec + k) % 26)) + "\n";
    }
    return s + "[Payload]\nValue=old\n[End]\nLast=1\n";
}

std::vector<std::string> dirEntries(const std::filesystem::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    return names;
}

} // namespace

TEST(IniCrash, KilledWriterLeavesOldOrNewContent)
{
    TempDir dir;
    const std::wstring path = dir.file("CalibPFT.ini");
    const std::wstring valueA(3000, L'A'), valueB(5000, L'B'); // different sizes: a cut shows
    dir.write("CalibPFT.ini", bigProfile());
    ASSERT_TRUE(CIni(path).WriteProfileStringW(L"Payload", L"Value", valueA.c_str()));
    const std::string contentA = dir.read("CalibPFT.ini");
    ASSERT_TRUE(CIni(path).WriteProfileStringW(L"Payload", L"Value", valueB.c_str()));
    const std::string contentB = dir.read("CalibPFT.ini");
    ASSERT_TRUE(CIni(path).WriteProfileStringW(L"Payload", L"Value", valueA.c_str()));
    ASSERT_NE(contentA, contentB);

    // Kill moments spread over about two saves, measured here, so that kills land before, in
    // and between the child's saves whatever this machine's speed.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(CIni(path).WriteProfileStringW(L"Payload", L"Value", (i % 2 ? valueA : valueB).c_str()));
    const long saveUs = long(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count() / 10);
    ASSERT_EQ(dir.read("CalibPFT.ini"), contentA);

    std::mt19937 rng(20261218);
    std::uniform_int_distribution<long> delayUs(0, 2 * saveUs + 200);
    int sawA = 0, sawB = 0, leftovers = 0;
    for (int trial = 0; trial < 1000; ++trial) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Save the two contents in turn until killed: every kill lands in or between saves.
            CIni ini(path);
            for (unsigned i = 0;; ++i) ini.WriteProfileStringW(L"Payload", L"Value", (i % 2 ? valueA : valueB).c_str());
        }
        ::usleep(useconds_t(delayUs(rng)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "trial " << trial;

        // Byte for byte one of two complete files, so neither empty, cut short nor unparsable.
        const std::string now = dir.read("CalibPFT.ini");
        ASSERT_TRUE(now == contentA || now == contentB) << "trial " << trial << ": " << now.size() << " bytes";
        (now == contentA ? sawA : sawB)++;

        leftovers += dirEntries(dir.path()).size() > 1;
        // The next save clears whatever the dead writer left behind.
        ASSERT_TRUE(CIni(path).WriteProfileStringW(L"Payload", L"Value", valueA.c_str()));
        ASSERT_EQ(dirEntries(dir.path()), std::vector<std::string>{"CalibPFT.ini"}) << "trial " << trial;
        ASSERT_EQ(dir.read("CalibPFT.ini"), contentA);
    }
    EXPECT_EQ(CIni(path).GetProfileIntW(L"End", L"Last", 0), 1);
    EXPECT_EQ(CIni(path).GetProfileStringW(L"Payload", L"Value"), valueA);
    RecordProperty("save_us", int(saveUs));
    RecordProperty("killed_mid_save", leftovers);
    RecordProperty("old_content", sawA);
    RecordProperty("new_content", sawB);
}
