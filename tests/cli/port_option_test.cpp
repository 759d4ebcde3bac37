// --port: the ports the device manager offers by number and name, a path as it stands, anything
// else bad usage; and nodes that are no serial port, which every subcommand refuses at once and
// the doctor names before anything that would treat them as one.
#include <regex>
#include <sys/stat.h>

#include "cli_fixture.h"

namespace tellan::test {
namespace {

using PortSpecTest = CliFixture;

// Runs the program with many spellings of --port and checks exit code, output and the number of
// commands that reached the simulated device. PortSpecTest covers spellings that are accepted or
// refused as usage, exit code 2, and the port stored in Test.ini. HostileNodes builds file system
// nodes that are no terminal and expects exit code 3 from the subcommands and from the doctor.
// This helper joins an argument list for failure messages.
std::string shown(const std::vector<std::string>& args)
{
    std::string s;
    for (const auto& a : args) s += a + " ";
    return s;
}

TEST_F(PortSpecTest, TheOfferedPortsByNumberAndNameAndAnyPath)
{
    // All three names are mapped to the one simulated device, so each spelling below must give the
    // same answer.
    for (const char* var : {"TELLAN_PORT_COM1", "TELLAN_PORT_COM4", "TELLAN_PORT_USB"}) setEnv(var, port());
    const std::string spaced = (dir() / "the device port").string();
    fs::create_symlink(slavePath(), spaced);
    // Relative to where tellan is started, though the device core changes the current directory.
    const std::string relative = fs::relative(port(), fs::current_path()).string();
    // The names are matched without regard to case, hence com1 and Usb beside COM1 and USB.
    for (const std::string& p : std::vector<std::string>{"1", "COM1", "com1", "4", "COM4", "70", "USB", "Usb", port(), spaced, relative}) {
        const Outcome r = tellan({"get", "--port", p, "timer-rate"});
        EXPECT_EQ(r.code, 0) << p << "\n" << r.err;
        EXPECT_EQ(r.out, "timer-rate=250\n") << p;
    }
}

TEST_F(PortSpecTest, AnythingElseIsBadUsageNamingTheAcceptedForms)
{
    // A COM port beyond the four the device manager offers is reached by its path alone.
    setEnv("TELLAN_PORT_COM9", port());
    // Every refusal must carry this text as well as its own reason, so a change to the wording in
    // the program has to be made here too.
    const std::string forms = "give 1 to 4 or COM1 to COM4 (the serial ports), 70 or USB (the USB link), or a device path";
    const struct
    {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"get", "--port", "0", "timer-rate"}, "'0' is not a port number"},
        {{"get", "--port", "5", "timer-rate"}, "'5' is not a port number"},
        {{"get", "--port", "9", "timer-rate"}, "'9' is not a port number"},
        {{"get", "--port", "69", "timer-rate"}, "'69' is not a port number"},
        {{"get", "--port", "03", "timer-rate"}, "'03' is not a port number"},
        {{"get", "--port", "+3", "timer-rate"}, "'+3' is not a port"},
        {{"get", "--port", "-1", "timer-rate"}, "'-1' is not a port"},
        {{"get", "--port", "COM0", "timer-rate"}, "'COM0' is not a port"},
        {{"get", "--port", "COM5", "timer-rate"}, "'COM5' is not a port"},
        {{"get", "--port", "com9", "timer-rate"}, "'com9' is not a port"},
        {{"get", "--port", "COM03", "timer-rate"}, "'COM03' is not a port"},
        {{"get", "--port", "COM70", "timer-rate"}, "'COM70' is not a port"},
        {{"get", "--port", "COM", "timer-rate"}, "'COM' is not a port"},
        {{"get", "--port", "USB1", "timer-rate"}, "'USB1' is not a port"},
        {{"get", "--port", " 3", "timer-rate"}, "' 3' is not a port"},
        {{"get", "--port", "ttyUSB0", "timer-rate"}, "'ttyUSB0' is not a port"},
        {{"get", "--port", "COM1\n", "timer-rate"}, "'COM1\\n' is not a port"},
        {{"get", "--port", "", "timer-rate"}, "the port is empty"},
        {{"info", "-p", ""}, "the port is empty"},
        {{"stream", "-p", "COM9", "-d", "1"}, "'COM9' is not a port"},
        {{"doctor", "-p", "9"}, "'9' is not a port number"},
        {{"doctor", "-p", ""}, "the port is empty"},
        // Checked though the dry run opens no port.
        {{"upload", "--dry-run", "-p", ""}, "the port is empty"},
    };
    for (const auto& c : cases) {
        const Outcome r = tellan(c.args);
        EXPECT_EQ(r.code, 2) << shown(c.args) << "\n" << r.err;
        EXPECT_TRUE(contains(r.err, std::string("tellan: --port: ") + c.says)) << shown(c.args) << "\nstderr: " << r.err;
        EXPECT_TRUE(contains(r.err, forms)) << shown(c.args) << "\nstderr: " << r.err;
        // The case with COM1 and a line break is the one that needs this: the break must be shown
        // as a backslash and an n, or the message would spread over two lines.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line\n" << r.err;
        EXPECT_TRUE(r.out.empty()) << shown(c.args) << "\nstdout: " << r.out;
    }
    // COM9 is mapped to the live device above, so a run that accepted the name would show up in
    // this count.
    EXPECT_EQ(commandCount(), 0u) << "a bad port reached the device";
}

TEST_F(PortSpecTest, TheStoredPortIsOneTheDeviceManagerOffers)
{
    setEnv("TELLAN_PORT_USB", port());
    write("Test.ini", "[Settings]\nComPort=70\n");
    Outcome r = tellan({"get", "timer-rate"});
    EXPECT_EQ(r.code, 0) << r.err;

    // These lie just outside the accepted numbers: 5 follows COM4, 0 precedes COM1 and 71 follows
    // USB. The message must name the setting, since the user typed no port in this command.
    for (const char* stored : {"5", "0", "71"}) {
        write("Test.ini", std::string("[Settings]\nComPort=") + stored + "\n");
        r = tellan({"get", "timer-rate"});
        EXPECT_EQ(r.code, 2) << stored;
        EXPECT_TRUE(contains(r.err, std::string("ComPort=") + stored)) << r.err;
        EXPECT_TRUE(contains(r.err, "choose one with --port")) << r.err;
    }
    // What the device manager stores when nothing was selected does not stop a dry run.
    write("Test.ini", "[Settings]\nComPort=-1\n");
    r = tellan({"upload", "--dry-run"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_FALSE(r.out.empty());
    // Drops the commands counted so far, those of the first get included, so the zero below speaks
    // for the COM2 run alone.
    clearCommands();
    // Nothing in this test maps COM2, yet the run succeeds: a dry run checks the spelling of the
    // port and does not open it.
    r = tellan({"upload", "--dry-run", "-p", "COM2"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(commandCount(), 0u);
}

// Nodes that are no serial port, each as --port and as the path a name maps to.
class HostileNodes : public CliFixture
{
protected:
    // The base fixture is set up first because the nodes are created in its dir().
    void SetUp() override
    {
        CliFixture::SetUp();
        // A FIFO without a writer makes a plain blocking open for reading wait, so the program has
        // to recognise the node instead of just opening it.
        ASSERT_EQ(::mkfifo((dir() / "fifo").c_str(), 0600), 0);
        write("file", "not a port\n");
        fs::create_directory(dir() / "directory");
        // The target is never created, so the link exists while following it fails.
        fs::create_symlink(dir() / "gone", dir() / "dangling");
        // The two links point at each other. A link may be created before its target exists, so
        // the order does not matter, but following either one ends in a loop error.
        fs::create_symlink(dir() / "loop-b", dir() / "loop-a");
        fs::create_symlink(dir() / "loop-a", dir() / "loop-b");
    }
    struct Node
    {
        std::string path;
        // Matched as a substring, so most entries start at the node's own name and leave out the
        // directory before it.
        std::string says;         // what every subcommand says on standard error
        std::string doctorSays;   // the doctor's failed check
    };
    // Built on each call because the expected texts contain the path of dir(). The last node is
    // never created; its path holds a real line break, which the expected texts show as a
    // backslash and an n.
    std::vector<Node> nodes() const
    {
        const std::string d = dir().string();
        return {
            {d + "/fifo", "fifo is a FIFO (named pipe), not a serial port",
             "FAILED   it is a serial port: " + d + "/fifo is a FIFO (named pipe), not a serial port"},
            {d + "/file", "file is a regular file, not a serial port",
             "FAILED   it is a serial port: " + d + "/file is a regular file, not a serial port"},
            {d + "/directory", "directory is a directory, not a serial port",
             "FAILED   it is a serial port: " + d + "/directory is a directory, not a serial port"},
            // Named by its kernel class where sysfs tells it, else by the port layer's open.
            {"/dev/null", "not a serial port",
             "FAILED   it is a serial port: /dev/null is a character device that is not a terminal"},
            {d + "/dangling", "dangling: a link to " + d + "/gone, which does not exist; is the device connected?",
             "FAILED   the node exists: " + d + "/dangling is a link to " + d + "/gone, which does not exist"},
            {d + "/loop-a", "loop-a cannot be opened: a loop of symbolic links",
             "FAILED   the node exists: " + d + "/loop-a cannot be followed: a loop of symbolic links"},
            {d + "/new\nline", "new\\nline: No such file or directory; is the device connected?",
             "FAILED   the node exists: " + d + "/new\\nline does not exist"},
        };
    }
};

TEST_F(HostileNodes, EverySubcommandFailsAtOnceSayingWhy)
{
    for (const Node& n : nodes()) {
        for (const std::vector<std::string>& args : {std::vector<std::string>{"info", "--port", n.path},
                                                     {"get", "--port", n.path, "timer-rate"},
                                                     {"stream", "--port", n.path, "-d", "1"}}) {
            // The time limit keeps a subcommand that waits on a node, such as the FIFO, from
            // passing as one that fails at once.
            const Outcome r = Child(args, dir()).finish(20s);
            // Exit code 3, not 2: the path is acceptable usage, and the failure lies in the node
            // it leads to.
            EXPECT_EQ(r.code, 3) << shown(args) << "\n" << r.err;
            EXPECT_TRUE(contains(r.err, n.says)) << shown(args) << "\nstderr: " << r.err;
            EXPECT_TRUE(r.out.empty()) << shown(args) << "\nstdout: " << r.out;
        }
    }
    // The regular file must keep its content, which shows that no request was written into it.
    EXPECT_EQ(read("file"), "not a port\n");
    EXPECT_EQ(commandCount(), 0u);
}

TEST_F(HostileNodes, TheDoctorNamesTheNodeAndSkipsWhatMakesNoSense)
{
    // Accepts a line only if it begins with one of the doctor's four verdicts or its fix indent. A
    // path printed with a raw line break would leave a rest such as "line does not exist", which
    // matches none of them.
    const auto verdictLine = [](const std::string& l) {
        for (const char* start : {"ok       ", "warning  ", "FAILED   ", "skipped  ", "         fix: "})
            if (l.rfind(start, 0) == 0) return true;
        return false;
    };
    for (const Node& n : nodes()) {
        const Outcome r = Child({"doctor", "--port", n.path}, dir()).finish(20s);
        EXPECT_EQ(r.code, 3) << n.path << "\n" << r.out << r.err;
        const auto at = r.out.find(n.doctorSays);
        // The position is used for the search below, so the test stops here when the verdict is
        // missing.
        ASSERT_NE(at, std::string::npos) << n.doctorSays << "\n" << r.out;
        const auto next = r.out.find('\n', at);
        // The 15 characters are the line break, nine spaces and "fix: ", so the fix must stand on
        // the line directly after the failed check.
        EXPECT_EQ(r.out.compare(next, 15, "\n         fix: "), 0) << "a fix follows\n" << r.out;
        // These checks need a working serial port, so after the failure each must be reported as
        // skipped and not as failed.
        for (const char* check : {"this user may open it", "no other process holds it", "the line settings can be applied",
                                  "the device answers"})
            EXPECT_TRUE(contains(r.out, std::string("skipped  ") + check + ": not checked: ")) << check << "\n" << r.out;
        // The digit in the pattern matters: the skipped check "no other process holds it" contains
        // the word process but no number after it.
        EXPECT_FALSE(std::regex_search(r.out, std::regex("process [0-9]"))) << "no holders listed for a node that is no port\n" << r.out;
        for (const std::string& l : lines(r.out)) EXPECT_TRUE(verdictLine(l)) << "a line of its own: '" << l << "'\n" << r.out;
    }

    // A name mapped to such a node: the fix is the map.
    setEnv("TELLAN_PORT_COM2", "/dev/null");
    const Outcome mapped = tellan({"doctor", "--port", "COM2"});
    EXPECT_EQ(mapped.code, 3) << mapped.out;
    // For a mapped name the message gives both the name and the path behind it, and the fix points
    // to the variable that holds the map.
    EXPECT_TRUE(contains(mapped.out, "FAILED   it is a serial port: COM2 (/dev/null) is a character device that is not a terminal")) << mapped.out;
    EXPECT_TRUE(contains(mapped.out, "fix: map COM2 to the serial port the device is connected to")) << mapped.out;
    EXPECT_TRUE(contains(mapped.out, "TELLAN_PORT_COM2")) << mapped.out;
    EXPECT_EQ(commandCount(), 0u);
}

// The counterpart to the refusals: a link to a real terminal passes the same checks, so being a
// link or having spaces in the name is no reason to refuse a path.
TEST_F(HostileNodes, APathWithSpacesToTheDeviceIsFine)
{
    const std::string spaced = (dir() / "my device port").string();
    fs::create_symlink(slavePath(), spaced);
    const Outcome r = tellan({"doctor", "--port", spaced});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "ok       it is a serial port: a terminal")) << r.out;
    EXPECT_TRUE(contains(r.out, "ok       the device answers")) << r.out;
}

} // namespace
} // namespace tellan::test
