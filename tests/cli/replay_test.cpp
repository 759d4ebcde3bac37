// devsim --replay: a recording of tellan stream served as the device's stream gives the same
// samples back through tellan stream, at the recorded pace divided by the speed; the host's
// choice of signals; bad recording files.
#include <algorithm>

#include "cli_fixture.h"
#include "recording_check.h"

namespace tellan::test {
namespace {

using Sample = std::pair<unsigned, int>;   // code, raw

std::vector<Sample> samplesOf(const Recording& r, std::optional<unsigned> only = std::nullopt)
{
    std::vector<Sample> out;
    for (const Row& row : r.rows)
        if (!only || row.code == *only) out.emplace_back(row.code, row.raw);
    return out;
}

class ReplayTest : public CliFixture
{
protected:
    // Records what a device replaying `file` sends, with tellan stream's `args`, until `rows` rows
    // are in the file; then SIGINT.
    Recording recordBack(const std::string& port, std::vector<std::string> args, std::size_t rows)
    {
        const std::string name = "back" + std::to_string(++m_backs) + ".csv";
        const std::string out = (dir() / name).string();
        std::vector<std::string> all = {"stream", "-p", port, "-o", out};
        all.insert(all.end(), args.begin(), args.end());
        Child c(all, dir());
        // The recorder hands its rows to the file once a second; a line may be on its way.
        auto whole = [&] {
            const std::string text = read(name);
            return parse(text.substr(0, text.rfind('\n') + 1)).rows.size();
        };
        const bool complete = eventually([&] { return whole() >= rows; }, 30s);
        c.signal(SIGINT);
        const Outcome r = c.finish();
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_TRUE(complete) << "only " << whole() << " of " << rows << " rows came back";
        return parse(read(name));
    }
    // A recording made by the test: signal 30 every `stepMs` for `seconds`, raw values counting
    // down from 1000.
    std::string synthetic(double seconds, int stepMs)
    {
        std::string text = "# tellan-stream 1\n# rate: 50\n# signal: code=30 key=\"0x001e\" factor=0.001 precision=3\n"
                           "time,code,raw,value\n";
        for (int ms = 0, raw = 1000; ms <= int(seconds * 1000); ms += stepMs, --raw)
            text += std::to_string(ms / 1000.0) + ",30," + std::to_string(raw) + ",0\n";
        write("synthetic.csv", text + "# end: reason=duration\n");
        return (dir() / "synthetic.csv").string();
    }
    devsim::Options replaying(const std::string& file, double speed = 1.0)
    {
        devsim::Options o;
        std::string error;
        o.replay = devsim::loadRecording(file, &error);
        EXPECT_TRUE(o.replay) << error;
        o.replayOptions.speed = speed;
        return o;
    }

private:
    int m_backs = 0;
};

TEST_F(ReplayTest, TheProgramGivesTheRecordedSamplesBackThroughTellanStream)
{
    // A field session: two signals of the simulated device's waves, recorded by tellan stream.
    const Outcome made = tellan({"stream", "-p", port(), "-s", "turbine,13", "-r", "100", "-d", "1", "-o",
                                 (dir() / "session.csv").string()});
    ASSERT_EQ(made.code, 0) << made.err;
    const Recording session = parse(read("session.csv"));
    ASSERT_GT(session.rows.size(), 50u);
    ASSERT_EQ(endCount(session, "drops"), 0u);

    const std::string replayPort = (dir() / "replay-port").string();
    DevsimProcess sim({"--replay", (dir() / "session.csv").string(), "--link", replayPort}, dir());
    ASSERT_FALSE(sim.terminal().empty()) << sim.finish().err;
    const Recording back = recordBack(replayPort, {"-s", "turbine,13"}, session.rows.size());
    EXPECT_EQ(samplesOf(back), samplesOf(session)) << "the same (code, raw) sequence";
    EXPECT_EQ(endCount(back, "drops"), 0u);
    EXPECT_EQ(back.header.at("mode"), "calibrated");

    const Outcome served = sim.finish();
    EXPECT_EQ(served.code, 0) << served.err;
    EXPECT_TRUE(contains(served.err, "replaying " + (dir() / "session.csv").string() + ": " +
                                         std::to_string(session.rows.size()) + " samples of signals 30,13"))
        << served.err;
    EXPECT_TRUE(contains(served.err, "served to its end")) << served.err;
}

TEST_F(ReplayTest, SpeedDividesTheRecordedPace)
{
    // 1.6 s of recording; the replayed span is measured from the first row to the last.  The
    // bounds are loose (a loaded machine delays the first row or the last) but tell the speeds apart.
    const std::string file = synthetic(1.6, 20);
    struct Case
    {
        double speed, low, high;   // seconds the replay spans
    };
    for (const Case c : {Case{4.0, 0.15, 1.2}, Case{1.0, 1.35, 2.4}}) {
        ASSERT_TRUE(startDevice(replaying(file, c.speed)));
        const Recording back = recordBack(port(), {"-s", "30", "-r", "100"}, 81);
        ASSERT_EQ(back.rows.size(), 81u) << c.speed;
        EXPECT_EQ(back.rows.front().raw, 1000);
        EXPECT_EQ(back.rows.back().raw, 920);
        const double span = back.rows.back().time - back.rows.front().time;
        EXPECT_GE(span, c.low) << "speed " << c.speed;
        EXPECT_LE(span, c.high) << "speed " << c.speed;
    }
}

TEST_F(ReplayTest, TheHostsSignalsChooseTheRowsServed)
{
    const Outcome made = tellan({"stream", "-p", port(), "-s", "turbine,13", "-r", "100", "-d", "0.5", "-o",
                                 (dir() / "session.csv").string()});
    ASSERT_EQ(made.code, 0) << made.err;
    const Recording session = parse(read("session.csv"));
    const auto turbine = samplesOf(session, 30u);
    ASSERT_FALSE(turbine.empty());

    // One of the recorded signals: its rows alone, in order.
    ASSERT_TRUE(startDevice(replaying((dir() / "session.csv").string(), 2.0)));
    EXPECT_EQ(samplesOf(recordBack(port(), {"-s", "30"}, turbine.size())), turbine);
    // A signal the recording lacks beside one it has: the other stays silent.
    ASSERT_TRUE(startDevice(replaying((dir() / "session.csv").string(), 2.0)));
    const Recording mixed = recordBack(port(), {"-s", "0,30"}, turbine.size());
    EXPECT_EQ(samplesOf(mixed), turbine);
}

TEST_F(ReplayTest, ABadRecordingStopsTheProgramWithTheFileAndLine)
{
    write("bad.csv", "# tellan-stream 1\n# rate: 250\n# signal: code=30\ntime,code,raw,value\n0.1,30,99999,1\n");
    write("old.csv", "# tellan-stream 0\n");
    const std::string bad = (dir() / "bad.csv").string(), old = (dir() / "old.csv").string();
    const std::pair<std::string, std::string> cases[] = {
        {bad, bad + ":5: the raw value \"99999\" is not a signed 16-bit number"},
        {old, old + ":1: format version 0; devsim replays version 1 only"},
        {dir().string(), dir().string() + " is not a regular file"},
        {bad + ".gone", bad + ".gone does not exist"},
    };
    for (const auto& [file, message] : cases) {
        DevsimProcess sim({"--replay", file}, dir());
        EXPECT_TRUE(sim.terminal().empty()) << file << ": no terminal is served";
        const Outcome r = sim.finish();
        EXPECT_EQ(r.code, 2) << file;
        EXPECT_EQ(r.err, "devsim: --replay: " + message + "\n");
    }
}

} // namespace
} // namespace tellan::test
