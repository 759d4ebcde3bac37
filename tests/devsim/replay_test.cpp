// Replay of a tellan-stream recording: the file read into rows, gaps and end; bad files named by
// line; the source's pacing on a clock stepped by hand; the transmitter serving it as the stream.
#include <sstream>

#include <gtest/gtest.h>

#include "devsim/cli.h"
#include "devsim/replay.h"
#include "devsim/transmitter.h"
#include "link/frame.h"
#include "support/temp_dir.h"

using namespace tellan;
using namespace tellan::devsim;
namespace proto = tellan::link::proto;
using Clock = ReplaySource::Clock;
using std::chrono::milliseconds;

namespace {

const std::string kHeader = "# tellan-stream 1\n"
                            "# program: tellan 0.1.0\n"
                            "# start: 2024-05-02T09:30:00.125Z\n"
                            "# port: COM1 /dev/ttyS0\n"
                            "# device: part=\"P20420-02-10\" serial=12345678 date=\"15/03/2021\" id=5\n"
                            "# firmware: version=3.5 bootloader=2.3 connector=1.20\n"
                            "# mode: calibrated\n"
                            "# rate: 250\n"
                            "# signal: code=30 key=\"0x001e\" name=\"Flow \"\"A\"\" code=13\" unit=\"l/s\" raw_unit=\"ml/s\" "
                            "factor=0.001 precision=3\n"
                            "# signal: key=\"0x000d\" name=\"O2 code=31\" code=13 unit=\"%\" raw_unit=\"\" factor=0.01\n"
                            "time,code,raw,value\n";

struct RowText
{
    std::int64_t micros;
    unsigned code;
    int raw;
    bool operator==(const RowText&) const = default;
};

[[maybe_unused]] std::ostream& operator<<(std::ostream& o, const RowText& r)
{
    return o << "{" << r.micros << " us, " << r.code << ", " << r.raw << "}";
}

std::vector<RowText> rowsOf(const Recording& r)
{
    std::vector<RowText> out;
    for (const auto& row : r.rows) out.push_back({row.micros(), row.code(), row.raw()});
    return out;
}

std::shared_ptr<const Recording> parse(const std::string& text, std::string* error = nullptr)
{
    std::istringstream in(text);
    std::string e;
    auto rec = parseRecording(in, "rec.csv", &e);
    if (error) *error = e;
    return rec;
}

} // namespace

TEST(ReplayRecording, RowsGapsAndEnd)
{
    struct Case
    {
        const char* name;
        std::string body;
        std::vector<RowText> rows;
        std::vector<Recording::Gap> gaps;
        bool complete;
    };
    const std::vector<Case> cases = {
        {"rows and trailer",
         "0.004012,30,161,0.161\n0.004020,13,-2095,-20.95\n0.008,30,-32768,-32.768\n"
         "# end: time=2024-05-02T09:31:00.125Z duration=0.01 samples=3 drops=0 link_errors=0 gaps=0 reason=duration\n",
         {{4012, 30, 161}, {4020, 13, -2095}, {8000, 30, -32768}},
         {},
         true},
        {"cut short: no trailer", "0.5,13,32767,327.67\n", {{500000, 13, 32767}}, {}, false},
        {"notes, blank lines, CR LF, a later version's comment and columns",
         "# note: at=0.1 text=\"the device ended its test; started again\"\r\n\r\n0.1,30,1,0.001,extra\r\n"
         "# calibration: later\n0.2,13,2\n",
         {{100000, 30, 1}, {200000, 13, 2}},
         {},
         false},
        {"gaps stand before the rows after them",
         "1.0,30,1,0.001\n# gap: from=1.5 to=4.25 reason=\"device lost; serial 12345678 answered again\"\n"
         "4.3,30,2,0.002\n# gap: from=5 to=5 reason=\"x\"\n",
         {{1000000, 30, 1}, {4300000, 30, 2}},
         {{1, 1500000, 4250000}, {2, 5000000, 5000000}},
         false},
        {"nothing after the trailer is read", "0.1,30,1,0.001\n# end: reason=stopped\n0.2,30,2,0.002\ngarbage\n",
         {{100000, 30, 1}},
         {},
         true},
        {"no rows at all", "# end: samples=0\n", {}, {}, true},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto rec = parse(kHeader + c.body, &error);
        ASSERT_TRUE(rec) << c.name << ": " << error;
        EXPECT_EQ(rec->rate, 250u) << c.name;
        EXPECT_EQ(rec->codes, (std::vector<std::uint8_t>{30, 13})) << c.name;
        EXPECT_EQ(rec->mode, "calibrated") << c.name;
        EXPECT_EQ(rowsOf(*rec), c.rows) << c.name;
        ASSERT_EQ(rec->gaps.size(), c.gaps.size()) << c.name;
        for (std::size_t i = 0; i < c.gaps.size(); ++i) {
            EXPECT_EQ(rec->gaps[i].row, c.gaps[i].row) << c.name;
            EXPECT_EQ(rec->gaps[i].fromMicros, c.gaps[i].fromMicros) << c.name;
            EXPECT_EQ(rec->gaps[i].toMicros, c.gaps[i].toMicros) << c.name;
        }
        EXPECT_EQ(rec->complete, c.complete) << c.name;
    }
}

TEST(ReplayRecording, BadFilesNameTheLineAndTheFault)
{
    const std::string rate = "# tellan-stream 1\n# rate: 250\n";
    const std::string head = rate + "# signal: code=30\ntime,code,raw,value\n";
    struct Case
    {
        std::string text;
        std::string message;   // the whole message, or its start when it ends with "..."
    };
    const std::vector<Case> cases = {
        {"", "rec.csv is empty; not a tellan stream recording"},
        {"time,code,raw,value\n", "rec.csv:1: not a tellan stream recording (the first line is not \"# tellan-stream 1\")"},
        {"# tellan-stream 2\n", "rec.csv:1: format version 2; devsim replays version 1 only"},
        {"# tellan-stream 1\n# signal: code=30\ntime,code,raw,value\n", "rec.csv:3: the header has no \"# rate:\" line"},
        {rate + "time,code,raw,value\n", "rec.csv:3: the header has no \"# signal:\" line"},
        {"# tellan-stream 1\n# rate: 0\n", "rec.csv:2: the rate \"0\" is not a number of ticks per second from 1 to 65535"},
        {"# tellan-stream 1\n# rate: fast\n", "rec.csv:2: the rate \"fast\" is not..."},
        {rate + "# signal: code=32\n", "rec.csv:3: the signal line has no code from 0 to 31: \"# signal: code=32\""},
        {rate + "# signal: name=\"x\"\n", "rec.csv:3: the signal line has no code from 0 to 31..."},
        {rate + "# signal: code=30\n# signal: code=30\n", "rec.csv:4: signal 30 is listed twice"},
        {rate + "0.1,30,1\n", "rec.csv:3: expected a header line \"# key: value\" or the column line, not \"0.1,30,1\""},
        {rate + "# signal: code=30\n", "rec.csv:3: the header does not end with the column line \"time,code,raw,value\""},
        {head + "0.1,30\n", "rec.csv:5: a row needs time,code,raw: \"0.1,30\""},
        {head + "x,30,1,1\n", "rec.csv:5: the time \"x\" is not a number of seconds"},
        {head + "-0.5,30,1,1\n", "rec.csv:5: the time \"-0.5\" is not..."},
        {head + "0.1,13,1,1\n", "rec.csv:5: signal 13 has no \"# signal:\" line in the header"},
        {head + "0.1,40,1,1\n", "rec.csv:5: the code \"40\" is not a signal code from 0 to 31"},
        {head + "0.1,30,32768,1\n", "rec.csv:5: the raw value \"32768\" is not a signed 16-bit number"},
        {head + "0.1,30,1.5,1\n", "rec.csv:5: the raw value \"1.5\" is not..."},
        {head + "0.2,30,1,1\n\n0.1,30,1,1\n", "rec.csv:7: the time 0.1 is earlier than the row before it"},
        {head + "# gap: from=2 reason=\"x\"\n", "rec.csv:5: a gap needs from=S and to=S, from not after to..."},
        {head + "# gap: from=2 to=1\n", "rec.csv:5: a gap needs from=S and to=S, from not after to..."},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(parse(c.text, &error)) << c.text;
        if (c.message.size() > 3 && c.message.ends_with("..."))
            EXPECT_EQ(error.substr(0, c.message.size() - 3), c.message.substr(0, c.message.size() - 3)) << error;
        else
            EXPECT_EQ(error, c.message) << c.text;
    }
}

TEST(ReplayRecording, FilesThatCannotBeRead)
{
    test::TempDir dir;
    dir.write("good.csv", kHeader + "0.1,30,5,0.005\n");
    std::string error;
    const auto good = loadRecording((dir.path() / "good.csv").string(), &error);
    ASSERT_TRUE(good) << error;
    EXPECT_EQ(good->rows.size(), 1u);
    const std::string missing = (dir.path() / "missing.csv").string();
    EXPECT_FALSE(loadRecording(missing, &error));
    EXPECT_EQ(error, missing + " does not exist");
    EXPECT_FALSE(loadRecording(dir.path().string(), &error));
    EXPECT_EQ(error, dir.path().string() + " is not a regular file");
}

namespace {

// A recording of signal 30 (and 13) from rows "seconds,code,raw".
std::shared_ptr<const Recording> recording(const std::string& body)
{
    std::string error;
    auto rec = parse(kHeader + body, &error);
    EXPECT_TRUE(rec) << error;
    return rec;
}

struct Taken
{
    long long ms;   // since the start of the replay
    unsigned code;
    int raw;
    bool operator==(const Taken&) const = default;
};

[[maybe_unused]] std::ostream& operator<<(std::ostream& o, const Taken& t)
{
    return o << "{" << t.ms << " ms, " << t.code << ", " << t.raw << "}";
}

// Steps the clock a millisecond at a time and notes when each sample is taken.
std::vector<Taken> drain(ReplaySource& src, Clock::time_point start, long long ms, std::bitset<32> enabled = ~std::bitset<32>())
{
    std::vector<Taken> out;
    for (long long t = 0; t <= ms; ++t) {
        ReplaySample s;
        while (src.next(start + milliseconds(t), enabled, s)) out.push_back({t, s.code, s.raw});
    }
    return out;
}

const Clock::time_point kStart = Clock::time_point() + std::chrono::hours(1);

} // namespace

TEST(ReplaySource, RowsAreDueAtTheirRecordedTimeDividedByTheSpeed)
{
    const auto rec = recording("0.010,30,1,0\n0.010,13,2,0\n0.100,30,3,0\n"
                               "# gap: from=0.100 to=1.000 reason=\"x\"\n1.020,30,4,0\n# end: reason=stopped\n");
    struct Case
    {
        const char* name;
        ReplayOptions options;
        std::vector<Taken> taken;
    };
    const std::vector<Case> cases = {
        {"as recorded, pausing at the gap", {1.0, GapReplay::Pause}, {{10, 30, 1}, {10, 13, 2}, {100, 30, 3}, {1020, 30, 4}}},
        {"twice as fast", {2.0, GapReplay::Pause}, {{5, 30, 1}, {5, 13, 2}, {50, 30, 3}, {510, 30, 4}}},
        {"half as fast", {0.5, GapReplay::Pause}, {{20, 30, 1}, {20, 13, 2}, {200, 30, 3}, {2040, 30, 4}}},
        {"skipping the gap", {1.0, GapReplay::Skip}, {{10, 30, 1}, {10, 13, 2}, {100, 30, 3}, {120, 30, 4}}},
        {"skipping it, twice as fast", {2.0, GapReplay::Skip}, {{5, 30, 1}, {5, 13, 2}, {50, 30, 3}, {60, 30, 4}}},
    };
    for (const Case& c : cases) {
        ReplaySource src(rec, c.options);
        EXPECT_EQ(src.nextDue(), Clock::time_point::max()) << "nothing before a test starts";
        ReplaySample s;
        EXPECT_FALSE(src.next(kStart + std::chrono::hours(1), ~std::bitset<32>(), s));
        src.restart(kStart);
        EXPECT_EQ(src.nextDue(), kStart + milliseconds(c.taken.front().ms)) << c.name;
        EXPECT_EQ(drain(src, kStart, 3000), c.taken) << c.name;
        EXPECT_TRUE(src.finished()) << c.name;
        EXPECT_EQ(src.nextDue(), Clock::time_point::max()) << c.name << ": the stream stops at the end";
    }
}

TEST(ReplaySource, SignalsNotEnabledArePassedOverAndATestStartsItAgain)
{
    const auto rec = recording("0.001,30,1,0\n0.001,13,2,0\n0.002,30,3,0\n0.002,13,4,0\n");
    ReplaySource src(rec, {});
    src.restart(kStart);
    std::bitset<32> only13;
    only13.set(13);
    EXPECT_EQ(drain(src, kStart, 10, only13), (std::vector<Taken>{{1, 13, 2}, {2, 13, 4}}));
    EXPECT_EQ(src.passedOver(), 2u);
    // A signal the recording lacks gives nothing.
    src.restart(kStart + milliseconds(100));
    std::bitset<32> only5;
    only5.set(5);
    EXPECT_TRUE(drain(src, kStart + milliseconds(100), 10, only5).empty());
    EXPECT_EQ(src.passedOver(), 6u);
    // Each test start serves the recording from its first row again.
    src.restart(kStart + milliseconds(200));
    EXPECT_EQ(drain(src, kStart + milliseconds(200), 10),
              (std::vector<Taken>{{1, 30, 1}, {1, 13, 2}, {2, 30, 3}, {2, 13, 4}}));
    EXPECT_EQ(src.restarts(), 3u);
}

namespace {

// A device that serves a recording, its transmitter and a line that takes `perMs` bytes each
// millisecond; the frames it sent are decoded.
struct ReplayBench
{
    ReplayBench(std::shared_ptr<const Recording> rec, ReplayOptions o, std::size_t perMs = 64 * 1024) : perMs(perMs)
    {
        tx.setReplay(std::make_unique<ReplaySource>(std::move(rec), o));
    }

    void request(proto::Request kind, std::uint16_t code, const std::vector<std::uint8_t>& payload = {})
    {
        DeviceModel::Reply r = model.execute({++seq, proto::kClassRequest, std::uint8_t(kind), code}, payload);
        tx.queue(r.answer, now);
        for (auto& a : r.after) tx.queue(a, now);
    }
    // As the control panel and tellan stream start it: the list, the timer rate, the test.
    void startStream(std::vector<std::uint8_t> list, std::uint16_t rate = 100)
    {
        list.push_back(32);
        request(proto::Request::SendData, 0x2003, list);
        request(proto::Request::SendWords, 0x801, {std::uint8_t(rate >> 8), std::uint8_t(rate)});
        request(proto::Request::StartTest, 0);
    }
    void runFor(milliseconds d)
    {
        for (const auto end = now + d; now < end; now += milliseconds(1)) {
            auto wake = now + milliseconds(1);
            tx.generate(now);
            for (std::size_t room = perMs; room;) {
                const auto bytes = tx.ready(now, wake);
                if (bytes.empty()) break;
                const std::size_t n = std::min(room, bytes.size());
                line.insert(line.end(), bytes.begin(), bytes.begin() + std::ptrdiff_t(n));
                at.insert(at.end(), n, now);
                tx.sent(n);
                room -= n;
            }
        }
    }
    // The real-time samples on the line, with when their last byte left (ms since `from`).
    std::vector<Taken> samples(Clock::time_point from) const
    {
        std::vector<Taken> out;
        for (std::size_t pos = 0; pos < line.size();) {
            const link::DecodeResult r = link::decodeAt(std::span(line).subspan(pos));
            if (r.status == link::DecodeStatus::NeedMore) break;
            if (r.status == link::DecodeStatus::Valid && r.frame.header.kind == proto::kRealTime) {
                const auto p = r.frame.payload();
                out.push_back({std::chrono::duration_cast<milliseconds>(at[pos + r.size - 1] - from).count(),
                               link::getU16(p.data()), std::int16_t(link::getU16(p.data() + 2))});
            }
            pos += r.size;
        }
        return out;
    }

    DeviceModel model;
    FaultFilter filter;
    Transmitter tx{model, filter};
    Clock::time_point now = kStart;
    std::uint8_t seq = 0;
    std::size_t perMs;
    std::vector<std::uint8_t> line;
    std::vector<Clock::time_point> at;
};

} // namespace

TEST(ReplayTransmitter, ServesTheRecordedSamplesInOrderAtTheirTimes)
{
    const auto rec = recording("0.010,30,1,0\n0.010,13,-2,0\n0.050,30,3,0\n0.050,13,-4,0\n0.300,30,5,0\n");
    ReplayBench b(rec, {});
    b.runFor(milliseconds(50));
    EXPECT_TRUE(b.samples(kStart).empty()) << "no stream before a test";
    const auto started = b.now;
    b.startStream({30, 13}, 1000);   // the host's rate does not change the recorded pace
    b.runFor(milliseconds(500));
    EXPECT_EQ(b.samples(started), (std::vector<Taken>{{10, 30, 1}, {10, 13, -2}, {50, 30, 3}, {50, 13, -4}, {300, 30, 5}}));
    EXPECT_EQ(b.tx.counters().samplesDropped, 0u);

    // The test ends and starts again: the recording from its start.
    b.request(proto::Request::EndTest, 0);
    b.runFor(milliseconds(20));
    b.line.clear();
    b.at.clear();
    const auto again = b.now;
    b.request(proto::Request::StartTest, 0);
    b.runFor(milliseconds(100));
    EXPECT_EQ(b.samples(again), (std::vector<Taken>{{10, 30, 1}, {10, 13, -2}, {50, 30, 3}, {50, 13, -4}}));
}

TEST(ReplayTransmitter, ASlowLineDelaysTheReplayButLosesNoSample)
{
    // 2000 samples in 0.2 s of recording at speed 10: far more than a line of 100 bytes a
    // millisecond carries (about 6 samples).
    std::string body;
    for (int i = 0; i < 2000; ++i) body += std::to_string(i / 10000.0) + ",30," + std::to_string(i - 1000) + ",0\n";
    ReplayBench b(recording(body), {10.0, GapReplay::Pause}, 100);
    const auto started = b.now;
    b.startStream({30});
    b.runFor(milliseconds(1000));
    const auto got = b.samples(started);
    ASSERT_EQ(got.size(), 2000u);
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(got[std::size_t(i)].raw, i - 1000) << i;
    EXPECT_EQ(b.tx.counters().samplesDropped, 0u);
    EXPECT_GT(got.back().ms, 200) << "the line set the pace";
}

TEST(ReplayOptions, TheProgramsOptions)
{
    test::TempDir dir;
    dir.write("rec.csv", kHeader + "0.1,30,5,0.005\n");
    dir.write("bad.csv", kHeader + "0.1,30,5,0.005\n0.2,31,5,0.005\n");
    const std::string rec = (dir.path() / "rec.csv").string(), bad = (dir.path() / "bad.csv").string();
    auto parse = [](std::vector<std::string> args, ProgramOptions& o, std::string& err) {
        args.insert(args.begin(), "devsim");
        std::vector<const char*> argv;
        for (const auto& a : args) argv.push_back(a.c_str());
        std::ostringstream out, errors;
        const int rc = parseCommandLine(int(argv.size()), argv.data(), o, out, errors);
        err = errors.str();
        return rc;
    };

    ProgramOptions o;
    std::string err;
    ASSERT_EQ(parse({"--replay", rec}, o, err), -1) << err;
    ASSERT_TRUE(o.device.replay);
    EXPECT_EQ(o.device.replay->rows.size(), 1u);
    EXPECT_EQ(o.device.replayOptions.speed, 1.0);
    EXPECT_EQ(o.device.replayOptions.gaps, GapReplay::Pause);
    ProgramOptions fast;
    ASSERT_EQ(parse({"--replay", rec, "--speed", "2.5", "--gaps", "skip"}, fast, err), -1) << err;
    EXPECT_EQ(fast.device.replayOptions.speed, 2.5);
    EXPECT_EQ(fast.device.replayOptions.gaps, GapReplay::Skip);

    struct Bad
    {
        std::vector<std::string> args;
        std::string named;   // what the message must name
    };
    const std::vector<Bad> cases = {
        {{"--replay", bad}, bad + ":13: signal 31 has no \"# signal:\" line in the header"},
        {{"--replay", rec + ".missing"}, rec + ".missing does not exist"},
        {{"--replay", rec, "--speed", "0"}, "--speed"},
        {{"--replay", rec, "--speed", "fast"}, "fast"},
        {{"--replay", rec, "--speed", "nan"}, "nan"},
        {{"--replay", rec, "--gaps", "wait"}, "wait"},
        {{"--speed", "2"}, "--replay"},
        {{"--gaps", "skip"}, "--replay"},
        {{"--replay", rec, "--pattern"}, "--pattern"},
    };
    for (const Bad& c : cases) {
        ProgramOptions b;
        EXPECT_EQ(parse(c.args, b, err), 2) << c.named;
        EXPECT_NE(err.find(c.named), std::string::npos) << c.named << ": " << err;
    }
}
