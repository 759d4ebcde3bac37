// tellan watch: the table of live values, its ends (duration, SIGINT, a lost device), and the
// messages about the files it needs (CalibPFT.ini, the language file), which name the file and
// say what is wrong with it.
#include <regex>

#include "cli_fixture.h"
#include "tellan/watch.h"

namespace tellan::test {
namespace {

using cli::LiveValue;
using cli::SignalInfo;

// Checks the watch command from outside: apart from the formatter test, the tests run tellan as a
// process of its own against a simulated device and judge its exit code, its two outputs and what
// reached the device. The formatter test needs no device and gets its signals from the helper
// below. For a live run the printed tables are parsed back into values by signal name, so that
// their number and decimals can be checked. Tests that stop a run midway first wait until the
// device is streaming.
SignalInfo signal(unsigned code, std::string name, std::string unit, std::string rawUnit, double factor, int precision)
{
    SignalInfo s;
    s.code = code;
    s.configured = true;
    s.name = std::move(name);
    s.unit = std::move(unit);
    s.rawUnit = std::move(rawUnit);
    s.factor = factor;
    s.precision = precision;
    return s;
}

TEST(LiveValues, OneAlignedLinePerSignal)
{
    const std::vector<SignalInfo> signals = {signal(30, "Flow (turbine)", "l/s", "ml/s", 0.001, 3),
                                             signal(13, "O₂", "%", "0.01 %", 0.01, 2),
                                             signal(0, "Mouth pressure", "cmH2O", "0.1 cmH2O", 0.1, 1)};
    // Values belong to the signals by position. The last one has had no sample yet, which must
    // show as a dash and not as a measured 0.
    const std::vector<LiveValue> values = {{true, -455, 250}, {true, 2089, 249}, {}};
    // Calibrated values are the sample times the factor, at the signal's precision: -455 * 0.001
    // gives -0.455 and 2089 * 0.01 gives 20.89. The subscript in O₂ takes several bytes but one
    // column, so padding by bytes would shift that line.
    EXPECT_EQ(cli::formatLiveValues(signals, values, false),
              "  Flow (turbine)       -0.455 l/s   (250 samples)\n"
              "  O₂                    20.89 %     (249 samples)\n"
              "  Mouth pressure            - cmH2O (0 samples)\n");
    // Raw values are the samples as they came, without factor or decimals. The unit column widens
    // to the nine characters of "0.1 cmH2O".
    EXPECT_EQ(cli::formatLiveValues(signals, values, true),
              "  Flow (turbine)         -455 ml/s      (250 samples)\n"
              "  O₂                     2089 0.01 %    (249 samples)\n"
              "  Mouth pressure            - 0.1 cmH2O (0 samples)\n");
}

class WatchTest : public CliFixture
{
};

// The tables of a run: for each signal name, the values shown, in order.
std::map<std::string, std::vector<std::string>> tables(const std::string& out)
{
    std::map<std::string, std::vector<std::string>> shown;
    // The name is matched lazily, so its padding stays out of the key. The unit is one word, which
    // fits calibrated tables only: in a raw line ending "2089 0.01 %" the 0.01 would be taken for
    // the value.
    const std::regex line("^  (.+?) +(-?[0-9.]+|-) (\\S+) +\\(([0-9]+) samples\\)$");
    for (const std::string& l : lines(out)) {
        std::smatch m;
        // The heading and the summary do not match and are skipped. A signal gets one more entry
        // with each table.
        if (std::regex_match(l, m, line)) shown[m[1].str()].push_back(m[2].str());
    }
    return shown;
}

TEST_F(WatchTest, ShowsTheLiveValuesOnceASecondAndEndsTheTest)
{
    // The list mixes a name and a number on purpose; both forms must reach the device as codes.
    const Outcome r = tellan({"watch", "-p", port(), "-s", "turbine,13", "-r", "100", "-d", "2.5"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    EXPECT_EQ(r.out.rfind("Live calibrated values on " + port() + ", 100 samples a second of each signal:\n", 0), 0u) << r.out;
    const auto shown = tables(r.out);
    ASSERT_EQ(shown.size(), 2u) << r.out;
    for (const char* name : {"Flow (turbine)", "O2"}) {
        // at() throws for a name that was not printed, so the test stops here with the output
        // instead.
        ASSERT_TRUE(shown.count(name)) << name << "\n" << r.out;
        // In 2.5 s the full seconds 1 and 2 each give a table; the upper limit leaves room for a
        // late or closing one.
        EXPECT_GE(shown.at(name).size(), 2u) << "a table each second: " << r.out;
        EXPECT_LE(shown.at(name).size(), 4u) << r.out;
    }
    // The device's precision: three decimals for the flow, two for O2.
    EXPECT_TRUE(std::regex_match(shown.at("Flow (turbine)").back(), std::regex("-?[0-9]+\\.[0-9]{3}"))) << r.out;
    EXPECT_TRUE(std::regex_match(shown.at("O2").back(), std::regex("-?[0-9]+\\.[0-9]{2}"))) << r.out;
    // The run took its duration; ending the test and closing on a loaded machine may add to it.
    std::smatch summary;
    ASSERT_TRUE(std::regex_search(r.out, summary, std::regex("\n[0-9]+ samples of 2 signals in ([0-9]+\\.[0-9]) s, 0 dropped by the link\n$")))
        << r.out;
    EXPECT_GE(std::stod(summary[1].str()), 2.5) << r.out;
    EXPECT_LT(std::stod(summary[1].str()), 10.0) << r.out;
    // The signals are enabled in the order of the command line, with turbine resolved to 30.
    EXPECT_EQ(enabledSignals(), (std::vector<std::uint8_t>{30, 13}));
    EXPECT_EQ(param(0x801), 100);
    EXPECT_TRUE(received("EndTest 0"));
    EXPECT_FALSE(streaming());
}

TEST_F(WatchTest, SigintEndsItAndALostDeviceFailsIt)
{
    {
        Child c({"watch", "-p", port(), "-s", "30"}, dir());
        ASSERT_TRUE(eventually([&] { return streaming(); }));
        // Sent only once samples flow: a SIGINT that came before the command handles it would
        // simply kill the process.
        c.signal(SIGINT);
        const Outcome r = c.finish();
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_TRUE(contains(r.out, "samples of 1 signals")) << r.out;
        // The simulator runs beside the command and may handle the end a moment after the process
        // has exited.
        EXPECT_TRUE(eventually([&] { return !streaming(); })) << "the test was ended";
    }
    Child c({"watch", "-p", port(), "-s", "30"}, dir());
    ASSERT_TRUE(eventually([&] { return streaming(); }));
    // The loss has to hit a running test; before that it would be a failure to open the port, with
    // another message.
    hangUp();
    const Outcome r = c.finish();
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(contains(r.err, "tellan: the device on " + port() + " was lost")) << r.err;
}

TEST_F(WatchTest, ASignalFileThatIsMissingUnreadableOrEmptyIsNamed)
{
    // Without Default.bld the library cannot make CalibPFT.ini from it.
    fs::remove(dir() / "Default.bld");
    const std::string calib = (dir() / "CalibPFT.ini").string();
    struct Case
    {
        const char* name;
        // Puts the file into the state under test; it runs after the path has been cleared.
        std::function<void()> make;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"missing", [] {}, "no signal is enabled: " + calib + " does not exist"},
        {"empty", [&] { write("CalibPFT.ini", ""); }, "no signal is enabled: " + calib + " is empty"},
        {"comments only", [&] { write("CalibPFT.ini", "; nothing yet\n"); }, "no signal is enabled: " + calib + " has no sections"},
        {"a directory", [&] { fs::create_directory(calib); }, "no signal is enabled: " + calib + " is a directory"},
        {"no signal enabled", [&] { write("CalibPFT.ini", "[Enabled signals]\n0x001e=0\n"); },
         "no signal is enabled in " + calib},
    };
    for (const Case& c : cases) {
        // The directory case leaves a directory behind, which a plain overwrite could not replace.
        // Removing a path that is not there is no error.
        fs::remove_all(calib);
        c.make();
        for (const char* sub : {"watch", "stream"}) {
            const Outcome r = tellan({sub, "-p", port(), "-d", "0.2"});
            EXPECT_EQ(r.code, 2) << c.name << " " << sub;
            EXPECT_EQ(r.err, "tellan: " + c.says + "; name the signals with --signals\n") << c.name << " " << sub;
            EXPECT_TRUE(r.out.empty()) << c.name << " " << sub;
        }
    }
    // Counted over all ten runs, five cases with two commands each: the signals are settled before
    // the device is sent anything.
    EXPECT_EQ(commandCount(), 0u) << "nothing was sent";
}

TEST_F(WatchTest, ALanguageFileThatCannotBeLoadedIsNamed)
{
    fs::create_directory(dir() / "lang");
    setEnv("TELLAN_LANG_DIR", (dir() / "lang").string());
    write("lang/em.ini", "");
    write("lang/nm.ini", "[Other]\nx=1\n");
    const std::string lang = (dir() / "lang").string();
    const std::pair<const char*, std::string> cases[] = {
        {"xx", lang + "/xx.ini does not exist"},
        {"em", lang + "/em.ini is empty"},
        {"nm", lang + "/nm.ini has no numbered entries in [Messages]"},
    };
    for (const auto& [code, says] : cases) {
        setEnv("TELLAN_LANG", code);
        const Outcome r = tellan({"watch", "-p", port(), "-s", "30", "-d", "0.2"});
        // A missing language costs only a warning on the error output; the exit code stays 0.
        EXPECT_EQ(r.code, 0) << code << ": the values are shown all the same\n" << r.err;
        EXPECT_EQ(r.err, "tellan: warning: no language loaded: " + says + "\n") << code;
        EXPECT_TRUE(contains(r.out, "Flow (turbine)")) << r.out;
    }
}

} // namespace
} // namespace tellan::test
