// Command line: bad usage sends nothing, help and version, the man page, the default port.
#include <fstream>
#include <regex>
#include <set>
#include <sys/stat.h>

#include "cli_fixture.h"

namespace tellan::test {
namespace {

using UsageTest = CliFixture;

TEST_F(UsageTest, BadUsageIsNamedAndSendsNothing)
{
    // The working port is used in most cases, so a command sent by mistake would arrive and be
    // counted at the end.
    const std::string p = port();
    // A FIFO that nobody reads: said at once, not waited on for a reader.
    const std::string fifo = (dir() / "unread.csv").string();
    // Opening a FIFO for writing normally blocks until a reader opens it, so a plain open in
    // tellan would hang this test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct
    {
        std::vector<std::string> args;
        int code;
        // A std::string and not a const char*, because the FIFO case builds its text at run time
        // and the pointer would outlive the temporary.
        std::string says;
    } cases[] = {
        {{}, 2, "name a subcommand"},
        {{"frobnicate"}, 2, "frobnicate"},
        {{"get", "--port", p}, 2, "CODE is required"},
        {{"get", "--port", p, "--bogus", "timer-rate"}, 2, "--bogus"},
        {{"get", "--port", p, "nosuch"}, 2, "unknown parameter 'nosuch'"},
        {{"get", "--port", p, "0x2000"}, 2, "'0x2000' is not a parameter code"},
        {{"get", "--port", p, "o2.gain"}, 2, "'gain' in 'o2.gain' is no sub-parameter"},
        {{"get", "--port", p, "timer-rate", "99999"}, 2, "'99999' is not a parameter code"},
        {{"set", "--port", p, "timer-rate"}, 2, "'timer-rate' is not CODE=VALUE"},
        {{"set", "--port", p, "timer-rate=70000"}, 2, "'70000' is not a parameter value"},
        {{"set", "--port", p, "timer-rate=0x1g"}, 2, "'0x1g' is not a parameter value"},
        {{"set", "--port", p, "o2.zero=-1", "nosuch=1"}, 2, "unknown parameter 'nosuch'"},
        {{"stream", "--port", p, "--rate", "50"}, 2, "--rate"},
        {{"stream", "--port", p, "--signals", "30,40"}, 2, "'40' is not a signal"},
        {{"stream", "--port", p, "--duration", "-1"}, 2, "--duration"},
        {{"stream", "--port", p, "-o", (dir() / "no" / "such" / "dir.csv").string()}, 2, "cannot write"},
        {{"stream", "--port", p, "-d", "1", "-o", fifo}, 2, "cannot write " + fifo + ": no program reads from it"},
        {{"watch", "--port", p, "--rate", "2000"}, 2, "--rate"},
        {{"watch", "--port", p, "-s", "o2,nosuch"}, 2, "--signals: "},
        {{"watch", "--port", p, "-d", "0"}, 2, "--duration"},
        {{"watch", "--port", p, "-d", "nan"}, 2, "nan is not a number"},
        {{"stream", "--port", p, "-d", "nan"}, 2, "nan is not a number"},
        {{"doctor", "--port", "COM3x"}, 2, "'COM3x' is not a port"},
        {{"get", "--port", "0", "timer-rate"}, 2, "'0' is not a port number"},
        {{"upload", "--port"}, 2, "--port"},
        {{"get", "--port", (dir() / "missing").string(), "timer-rate"}, 3, "missing: No such file or directory; is the device connected?"},
        {{"stream", "--port", (dir() / "missing").string(), "-d", "1"}, 3, "could not be opened"},
    };
    // Each row is a run of its own, and shown puts its command line into the failure message.
    // Standard output must stay empty, so that a script reading it does not take an error for
    // data.
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        const Outcome r = tellan(c.args);
        EXPECT_EQ(r.code, c.code) << shown << "\n" << r.err;
        EXPECT_TRUE(contains(r.err, c.says)) << shown << "\nstderr: " << r.err;
        EXPECT_TRUE(r.out.empty()) << shown << "\nstdout: " << r.out;
    }
    // Covers all the rows together. In the "o2.zero=-1 nosuch=1" row the first assignment is well
    // formed, so a count of 0 also shows that all arguments are checked before the first one is
    // sent.
    EXPECT_EQ(commandCount(), 0u) << "a bad command line reached the device";
}

TEST_F(UsageTest, MissingMappedPortOpensNothing)
{
    // COM4 is a valid port name that leads to a missing path, hence exit code 3 and not the 2 of a
    // malformed name such as COM3x. The message names the port as the user typed it.
    setEnv("TELLAN_PORT_COM4", (dir() / "gone").string());
    const Outcome r = tellan({"get", "--port", "COM4", "timer-rate"});
    EXPECT_EQ(r.code, 3);
    EXPECT_TRUE(contains(r.err, "link: cannot open COM4")) << r.err;
    EXPECT_TRUE(contains(r.err, "no such device")) << r.err;
}

TEST_F(UsageTest, HelpAndVersionOnStandardOutput)
{
    // The same list of subcommands stands in ManPageNamesEveryOption; a new subcommand has to be
    // added to both or it goes unchecked.
    for (const char* sub : {"ports", "info", "report", "get", "set", "upload", "stream", "watch", "doctor"}) {
        const Outcome r = tellan({sub, "--help"});
        EXPECT_EQ(r.code, 0) << sub;
        EXPECT_TRUE(contains(r.out, std::string("Usage: tellan ") + sub)) << r.out;
        EXPECT_TRUE(contains(r.out, "3 the port could not be opened")) << sub << ": the exit codes belong in every help";
        EXPECT_TRUE(r.err.empty()) << r.err;
    }
    const Outcome v = tellan({"--version"});
    EXPECT_EQ(v.code, 0);
    EXPECT_TRUE(std::regex_search(v.out, std::regex("^tellan [0-9]+\\.[0-9]+\\.[0-9]+\n$"))) << v.out;
}

// The man page is written by hand: every option and subcommand of --help must be in it.
TEST_F(UsageTest, ManPageNamesEveryOption)
{
    std::ifstream in(kSourceDir / "tools/tellan/tellan.1");
    const std::string man{std::istreambuf_iterator<char>(in), {}};
    ASSERT_FALSE(man.empty());
    // roff escapes the dashes of options.
    std::string plain = std::regex_replace(man, std::regex("\\\\-"), "-");
    // Removes the font changes, so that with the dashes already unescaped "\fB\-\-port\fR" has
    // become "--port", the way --help prints it.
    plain = std::regex_replace(plain, std::regex("\\\\f[BIRP]"), "");
    // Matches long options only; a short one such as -p is not looked up in the page.
    const std::regex option("(--[a-z][a-z-]*)");
    std::set<std::string> missing;
    for (const char* sub : {"ports", "info", "report", "get", "set", "upload", "stream", "watch", "doctor"}) {
        EXPECT_TRUE(contains(plain, std::string("tellan ") + sub)) << sub;
        const Outcome r = tellan({sub, "--help"});
        // The default-constructed iterator marks the end of the matches. Options often occur more
        // than once in a help text, and the set reports each missing one once per subcommand.
        for (std::sregex_iterator it(r.out.begin(), r.out.end(), option), end; it != end; ++it)
            if (!contains(plain, (*it)[1].str())) missing.insert(std::string(sub) + " " + (*it)[1].str());
    }
    for (const char* text : {"EXIT STATUS", "ComPort", "Test.ini", "tellan-stream 1", "# gap:", "# end:"})
        EXPECT_TRUE(contains(plain, text)) << text;
    EXPECT_TRUE(missing.empty()) << [&] {
        std::string s;
        for (const auto& m : missing) s += m + "\n";
        return s;
    }();
}

TEST_F(UsageTest, DefaultPortIsTheDeviceManagersStoredOne)
{
    // ComPort=3 has to lead to COM3, which this variable maps to the simulated device; the value
    // 250 in the output shows that it was reached.
    setEnv("TELLAN_PORT_COM3", port());
    write("Test.ini", "[Settings]\nComPort=3\n");
    Outcome r = tellan({"get", "timer-rate"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "timer-rate=250\n");

    // Missing: USB, as the device manager starts.
    std::filesystem::remove(dir() / "Test.ini");
    setEnv("TELLAN_PORT_USB", port());
    r = tellan({"get", "timer-rate"});
    EXPECT_EQ(r.code, 0) << r.err;

    // The device manager stores -1 when nothing was selected.
    write("Test.ini", "[Settings]\nComPort=-1\n");
    // The two successful runs above sent commands, so the count has to start afresh for the check
    // for 0 below to mean anything.
    clearCommands();
    r = tellan({"get", "timer-rate"});
    // TELLAN_PORT_USB still leads to a working device here, so this also shows that a stored -1 is
    // refused and does not fall back to USB as a missing file does.
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(contains(r.err, "ComPort=-1")) << r.err;
    EXPECT_TRUE(contains(r.err, "--port")) << r.err;
    EXPECT_EQ(commandCount(), 0u);
}

TEST_F(UsageTest, PortsListsTheDeviceManagersPorts)
{
    setEnv("TELLAN_PORT_COM2", slavePath());
    setEnv("TELLAN_PORT_USB", (dir() / "nothing").string());
    const Outcome r = tellan({"ports"});
    EXPECT_EQ(r.code, 0) << r.err;
    // Only spaces may stand between the path and "present", so a line that says "not present"
    // cannot match. The widths of the columns are left open.
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\n  COM2 +" + slavePath() + " +present\n"))) << r.out;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\n  USB +" + (dir() / "nothing").string() + " +not present\n"))) << r.out;
    EXPECT_TRUE(contains(r.out, "Serial device nodes:")) << r.out;
    EXPECT_EQ(commandCount(), 0u) << "listing ports opens none";
}

} // namespace
} // namespace tellan::test
