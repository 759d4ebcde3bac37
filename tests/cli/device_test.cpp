// get, set and upload against the simulated device: what is printed, what the device receives.
#include <map>

#include "cli_fixture.h"
#include "tellan/paramnames.h"

namespace tellan::test {
namespace {

using DeviceTest = CliFixture;

// Splits each line at its first '=' and reads both halves with the parsers declared in
// tellan/paramnames.h, so printed names and numbers can be compared with what the simulator
// recorded. A line without '=' goes whole to both parsers. A line that either parser rejects fails
// the test but does not end it, and is left out of the result.
std::vector<Write> parseAssignments(const std::string& out)
{
    std::vector<Write> w;
    for (const std::string& l : lines(out)) {
        const auto eq = l.find('=');
        const auto code = cli::parseParamCode(l.substr(0, eq));
        const auto value = cli::parseParamValue(l.substr(eq + 1));
        EXPECT_TRUE(code && value) << l;
        if (code && value) w.push_back({*code, *value});
    }
    return w;
}

TEST_F(DeviceTest, GetPrintsEachCodeByItsName)
{
    // 844 is 13 * 64 + 12, the code printed as o2.gain-exp. The request below asks for it once by
    // name and once by number, so its line appears twice: output follows the arguments and does
    // not merge duplicates.
    setParam(844, 1234);
    setParam(0x845, 2);
    const Outcome r = tellan({"get", "--port", port(), "timer-rate", "0x845", "o2.gain-exp", "844", "2129"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "timer-rate=250\no2-range=2\no2.gain-exp=1234\no2.gain-exp=1234\nconnector-version=120\n");
    EXPECT_TRUE(writes().empty()) << "get writes nothing";
    EXPECT_TRUE(received("Begin 65535")) << "communication begins first";
}

TEST_F(DeviceTest, SetWritesAndReadsBack)
{
    const Outcome r = tellan({"set", "-p", port(), "timer-rate=300", "o2.zero=-20", "0x853=0x1F4"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "timer-rate=300\no2.zero=65516\ndosimeter-time=500\n");
    // Values travel as 16-bit words: -20 becomes 65536 - 20 = 65516 = 0xFFEC, and 0x1F4 is 500.
    // The code 13 * 64 + 13 is decimal 845, not the 0x845 used in the test above.
    EXPECT_EQ(writes(), (std::vector<Write>{{0x801, 300}, {13 * 64 + 13, 0xFFEC}, {0x853, 500}}));
    EXPECT_EQ(param(0x801), 300);
    // Each write is followed by its read-back.
    const auto req = requests();
    // requests() writes codes in decimal, so 0x801 is looked for as 2049.
    const auto firstWrite = std::find(req.begin(), req.end(), "SendWords 2049");
    ASSERT_NE(firstWrite, req.end());
    EXPECT_EQ(*(firstWrite + 1), "Query 2049");
}

TEST_F(DeviceTest, SetReportsAMismatchAndARefusal)
{
    // The fault makes the device store 301 where 300 was sent, so it shows in the read-back and
    // not as a refusal.
    corruptNextWrite(0x801);
    Outcome r = tellan({"set", "-p", port(), "timer-rate=300", "fill-time=7"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(contains(r.err, "timer-rate: wrote 300, the device holds 301")) << r.err;
    EXPECT_EQ(r.out, "fill-time=7\n") << "the other writes still go";

    r = tellan({"set", "-p", port(), "connector-version=5"});   // read-only on the device
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(contains(r.err, "connector-version=5 was not written: refused with code 1")) << r.err;
}

TEST_F(DeviceTest, DryRunPrintsTheUploadAndSendsNothing)
{
    const Outcome dry = tellan({"upload", "--dry-run", "--port", port()});
    EXPECT_EQ(dry.code, 0) << dry.err;
    EXPECT_EQ(commandCount(), 0u) << "--dry-run never opens the port";
    const auto plan = parseAssignments(dry.out);
    // Fatal, because front() and back() below need a plan that is not empty.
    ASSERT_GT(plan.size(), 20u);
    // The control panel's order: the turbine first, operating selection 0 last.
    EXPECT_EQ(plan.front().code, 0x80D);
    EXPECT_EQ(plan.back(), (Write{0x842, 0}));

    // The upload sends exactly that, in that order.
    const Outcome r = tellan({"upload", "--port", port()});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, dry.out);
    EXPECT_EQ(writes(), plan);
    for (const Write& w : plan) {
        std::uint16_t last = w.value;
        // A code may occur more than once in the plan, and the device then ends with the last
        // value. If a code were sent with 5 and later with 0, the expected value would be 0.
        for (const Write& x : plan)
            if (x.code == w.code) last = x.value;
        EXPECT_EQ(param(w.code), last) << w.code;
    }
}

TEST_F(DeviceTest, UploadRollsBackWhenAValueDoesNotReadBack)
{
    const auto plan = parseAssignments(tellan({"upload", "--dry-run"}).out);
    ASSERT_FALSE(plan.empty());
    // Previous values that differ from the upload's, so that a rollback shows.
    std::map<std::uint16_t, std::uint16_t> before;
    for (const Write& w : plan) {
        // Flipping one bit gives a value that differs from the planned one whatever that is: 0
        // becomes 64, 300 becomes 364. For a repeated code the later pass overwrites both the map
        // and the device, so the two agree.
        before[w.code] = std::uint16_t(w.value ^ 0x40);
        setParam(w.code, before[w.code]);
    }
    corruptNextWrite(0x80F);   // turbine gain for expiration

    const Outcome r = tellan({"upload", "-p", port()});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(contains(r.err, "turbine-gain-exp: wrote")) << r.err;
    EXPECT_TRUE(contains(r.err, "the previous values were written back")) << r.err;

    // The plan, then every code once more with its previous value, in the plan's order.
    const auto w = writes();
    // Guards the iterator arithmetic below, which steps plan.size() entries into w.
    ASSERT_GE(w.size(), plan.size());
    EXPECT_EQ(std::vector<Write>(w.begin(), w.begin() + long(plan.size())), plan);
    std::vector<Write> rollback;
    // A code that the plan repeats is expected once in the rollback, at the place where it first
    // occurs.
    for (const Write& p : plan)
        if (std::none_of(rollback.begin(), rollback.end(), [&](const Write& x) { return x.code == p.code; }))
            rollback.push_back({p.code, before[p.code]});
    EXPECT_EQ(std::vector<Write>(w.begin() + long(plan.size()), w.end()), rollback);
    for (const auto& [code, value] : before) EXPECT_EQ(param(code), value) << code;
}

TEST_F(DeviceTest, SilentOrVanishedDevice)
{
    silence();
    Outcome r = tellan({"set", "-p", port(), "timer-rate=300"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(contains(r.err, "did not answer")) << r.err;
    EXPECT_TRUE(writes().empty()) << "nothing is written to a device that did not answer the start";

    // From here the link at port() leads to a path that does not exist, so the exit code is 3 for
    // a missing port, where a port that opens but stays silent gave 1.
    hangUp();
    r = tellan({"upload", "-p", port()});
    EXPECT_EQ(r.code, 3) << r.err;
}

} // namespace
} // namespace tellan::test
