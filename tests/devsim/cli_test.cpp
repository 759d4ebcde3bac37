// devsim's command line, parsed without starting the program, and its terminal link.
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <unistd.h>

#include <gtest/gtest.h>

#include "devsim/cli.h"
#include "support/temp_dir.h"

using namespace tellan;
using namespace tellan::devsim;
namespace fs = std::filesystem;

namespace {

// Holds what one parse left behind. The tests read rc as -1 when the program should go on and run,
// 0 when it has printed what was asked for, and 2 when an argument was refused.
struct Parsed
{
    int rc;
    ProgramOptions options;
    std::string out, err;
};

// Puts the program name in front, because real arguments start at argv[1]. The pointers in argv
// point into the strings of args, so args must not change once they are taken. Working on a copy
// leaves the table of the caller as it was.
Parsed parse(std::vector<std::string> args)
{
    args.insert(args.begin(), "devsim");
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    Parsed p;
    std::ostringstream out, err;
    p.rc = parseCommandLine(int(argv.size()), argv.data(), p.options, out, err);
    p.out = out.str();
    p.err = err.str();
    return p;
}

// A fresh directory each time (never one an earlier run left behind), removed with its files.
using tellan::test::TempDir;

} // namespace

// Parses each row into new options, so a setting from one row cannot make a later one pass.
TEST(DevsimOptions, EveryOptionSetsTheDevice)
{
    struct Case
    {
        std::vector<std::string> args;
        std::function<bool(const ProgramOptions&)> holds;
    };
    // The first row pins the defaults. A baud rate becomes bytes per second at ten bits a byte, so
    // 9600 gives 960. Repeated --fault options add up until "none" clears them, and the pairs of
    // --part with --date and of two --set options show that a later edit keeps the earlier one.
    const std::vector<Case> cases = {
        {{}, [](const ProgramOptions& o) { return o.device.connectorVersion == 120 && o.linkPath.empty(); }},
        {{"--link", "/tmp/x"}, [](const ProgramOptions& o) { return o.linkPath == "/tmp/x"; }},
        {{"--identity", "blank"}, [](const ProgramOptions& o) { return !o.device.identityStored; }},
        {{"--identity-write", "accept"}, [](const ProgramOptions& o) { return o.device.identityWrite == IdentityWrite::Accept; }},
        {{"--reply-form", "message"}, [](const ProgramOptions& o) { return o.device.replyForm == ReplyForm::Message; }},
        {{"--eeprom-fault"}, [](const ProgramOptions& o) { return o.device.eepromFault; }},
        {{"--version", "none"}, [](const ProgramOptions& o) { return !o.device.connectorVersion; }},
        {{"--version", "100"}, [](const ProgramOptions& o) { return o.device.connectorVersion == 100; }},
        {{"--connector-version", "none"}, [](const ProgramOptions& o) { return !o.device.connectorVersion; }},
        {{"--baud", "9600"}, [](const ProgramOptions& o) { return o.device.bytesPerSecond == 960; }},
        {{"--pattern"}, [](const ProgramOptions& o) { return o.device.testPattern; }},
        {{"--fault", "drop=10", "--fault", "late=5"},
         [](const ProgramOptions& o) { return o.device.faults.dropByteEvery == 10 && o.device.faults.lateAnswer.count() == 5; }},
        {{"--fault", "drop=10", "--fault", "none"}, [](const ProgramOptions& o) { return o.device.faults.dropByteEvery == 0; }},
        {{"--serial", "4242"},
         [](const ProgramOptions& o) {
             // The serial number takes the 4 bytes from offset 16. Checking the whole record as
             // well catches an edit that changes the field but leaves the record invalid.
             return records::readUnsigned(o.device.machineRecord, 16, 4, records::Order::Device) == 4242 &&
                    validMachineRecord(o.device.machineRecord);
         }},
        {{"--part", "P20430-02-10", "--date", "01/02/2024"},
         [](const ProgramOptions& o) {
             // The 12 characters of the part number and the 10 of the date are shorter than their
             // fields of 14 and 11 bytes, so the text read back must end before the padding.
             return records::readText(o.device.machineRecord, 2, 14) == "P20430-02-10" &&
                    records::readText(o.device.machineRecord, 20, 11) == "01/02/2024" && validMachineRecord(o.device.machineRecord);
         }},
        {{"--set", "switch_on_count=65535", "--set", "firmware_version=23"},
         [](const ProgramOptions& o) {
             // 65535 is the largest value a 2-byte field can hold. The next test shows that 65536
             // is refused and not wrapped to 0.
             return records::readUnsigned(o.device.systemRecord, 78, 2, records::Order::Device) == 65535 &&
                    records::readUnsigned(o.device.systemRecord, 40, 2, records::Order::Device) == 23;
         }},
    };
    for (const Case& c : cases) {
        const Parsed p = parse(c.args);
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        EXPECT_EQ(p.rc, -1) << line << p.err;
        EXPECT_TRUE(p.err.empty()) << line << p.err;
        EXPECT_TRUE(c.holds(p.options)) << line;
    }
}

TEST(DevsimOptions, HelpVersionAndBadValues)
{
    Parsed p = parse({"--help"});
    EXPECT_EQ(p.rc, 0);
    EXPECT_NE(p.out.find("--fault"), std::string::npos);
    EXPECT_NE(p.out.find("noanswer=CODE"), std::string::npos);
    EXPECT_TRUE(p.err.empty());
    // Without a value, --version prints the program's own version and ends with 0. With one, as in
    // the table above, it sets the connector version of the device and parsing goes on.
    p = parse({"--version"});
    EXPECT_EQ(p.rc, 0);
    // Searching backwards from position 0 can match only at the very start, so the output must
    // begin with the name.
    EXPECT_EQ(p.out.rfind("devsim ", 0), 0u) << p.out;

    struct Bad
    {
        std::vector<std::string> args;
        const char* named;   // the value or option the message must name
    };
    // Several rows lie just past a limit: 70000 does not fit in 16 bits, and the part number of 15
    // characters is one longer than its field. For --set the message names the field when the
    // field or its value is wrong, but the whole argument when there is no equals sign.
    const std::vector<Bad> cases = {
        {{"--fault", "sparkle"}, "sparkle"},     {{"--identity", "maybe"}, "maybe"},
        {{"--reply-form", "shout"}, "shout"},    {{"--serial", "x"}, "x"},
        {{"--serial", "-1"}, "-1"},              {{"--baud", "0"}, "0"},
        {{"--version", "lots"}, "lots"},         {{"--version", "70000"}, "70000"},
        {{"--part", "P20430-02-10-XX"}, "P20430-02-10-XX"},
        {{"--set", "switch_on_count=65536"}, "switch_on_count"},
        {{"--set", "nothing=1"}, "nothing"},     {{"--set", "noequals"}, "noequals"},
        {{"--system", "/nonexistent/sys.bin"}, "/nonexistent/sys.bin"},
        {{"--bogus"}, "--bogus"},
    };
    for (const Bad& c : cases) {
        const Parsed b = parse(c.args);
        EXPECT_EQ(b.rc, 2) << c.named;
        EXPECT_NE(b.err.find(c.named), std::string::npos) << c.named << ": " << b.err;
        // A refusal goes to the error stream alone, so a script reading the normal output gets
        // nothing by mistake.
        EXPECT_TRUE(b.out.empty()) << c.named;
    }
}

TEST(DevsimOptions, RecordFiles)
{
    TempDir dir;
    SystemRecord sys{};
    // Marking the first and the last byte shows up a record that was read shifted or cut short.
    sys[0] = 0xAB;
    sys[199] = 0xCD;
    std::ofstream(dir.path() / "sys.bin", std::ios::binary).write(reinterpret_cast<const char*>(sys.data()), 200);
    std::ofstream(dir.path() / "short.bin", std::ios::binary) << "too short";
    const Parsed p = parse({"--system", (dir.path() / "sys.bin").string()});
    ASSERT_EQ(p.rc, -1) << p.err;
    EXPECT_EQ(p.options.device.systemRecord, sys);
    const Parsed s = parse({"--machine", (dir.path() / "short.bin").string()});
    EXPECT_EQ(s.rc, 2);
    // The text in short.bin has 9 characters and no newline, while a machine record has 32 bytes.
    EXPECT_NE(s.err.find("holds 9 bytes, not 32"), std::string::npos) << s.err;
    // A directory can be named but has no record to read, so the message must speak of the kind of
    // file and not of its size.
    const Parsed d = parse({"--machine", dir.path().string()});
    EXPECT_EQ(d.rc, 2);
    EXPECT_NE(d.err.find("not a regular file"), std::string::npos) << d.err;
}

TEST(TerminalLink, ReplacesOnlyASymbolicLink)
{
    TempDir dir;
    // The terminal need not exist: a symbolic link may point at nothing, and read_symlink returns
    // the stored path without following it.
    const std::string target = "/dev/pts/999";
    std::string error;
    // Nothing there: made.
    const fs::path fresh = dir.path() / "fresh";
    ASSERT_TRUE(makeTerminalLink(fresh, target, &error)) << error;
    EXPECT_EQ(fs::read_symlink(fresh), target);
    // A link of an earlier run: replaced.
    const fs::path old = dir.path() / "old";
    fs::create_symlink("/dev/pts/1", old);
    ASSERT_TRUE(makeTerminalLink(old, target, &error)) << error;
    EXPECT_EQ(fs::read_symlink(old), target);
    // A regular file or a directory: refused and kept.
    const fs::path file = dir.path() / "notes.txt";
    // The stream is a temporary, closed at the end of this statement, so the text is in the file
    // before the link is attempted.
    std::ofstream(file) << "keep me";
    EXPECT_FALSE(makeTerminalLink(file, target, &error));
    EXPECT_NE(error.find("not a symbolic link"), std::string::npos) << error;
    std::ifstream in(file);
    std::string kept;
    std::getline(in, kept);
    EXPECT_EQ(kept, "keep me");
    EXPECT_FALSE(makeTerminalLink(dir.path(), target, &error));
    EXPECT_TRUE(fs::is_directory(dir.path()));
    // Removed at the end only while it is still this terminal's link.
    removeTerminalLink(old, "/dev/pts/1");
    // The link now points at target, so asking to remove it for another terminal must leave it
    // alone. This protects a link that a later run has taken over.
    EXPECT_TRUE(fs::is_symlink(old));
    removeTerminalLink(old, target);
    // symlink_status looks at the link itself. A plain exists(old) would follow it and report
    // false for a missing terminal even if the link were still there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(old)));
    // The path must still be a symbolic link for removal to touch it; a regular file stays,
    // whatever target is given.
    removeTerminalLink(file, target);
    EXPECT_TRUE(fs::exists(file));
}
