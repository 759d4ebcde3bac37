// tellan stream: the recording's header, rows and trailer; SIGINT; a device that vanishes and
// comes back with the same or with another serial number.
#include <cmath>
#include <regex>

#include "cli_fixture.h"
#include "recording_check.h"

namespace tellan::test {
namespace {

// Every value is the header's factor times the raw value, shown with the header's decimals.
void expectValuesFollowTheHeader(const Recording& r)
{
    for (const Row& row : r.rows) {
        const auto it = r.signals.find(row.code);
        // Checked before the iterator is dereferenced. The assertion leaves this helper only; the
        // calling test goes on.
        ASSERT_NE(it, r.signals.end()) << "a row of signal " << row.code << " that the header does not name";
        const auto dot = row.valueText.find('.');
        // For "12.345" the size is 6 and the dot is at 2, which gives 3 decimals.
        const int decimals = dot == std::string::npos ? 0 : int(row.valueText.size() - dot - 1);
        EXPECT_EQ(decimals, it->second.precision) << row.valueText;
        // The shown value is rounded, so it may differ by half a unit of its last decimal: 0.0005
        // at precision 3. The tiny extra term absorbs floating-point error.
        EXPECT_NEAR(row.value, it->second.factor * row.raw, 0.5 * std::pow(10.0, -it->second.precision) + 1e-12)
            << row.code << " " << row.raw;
    }
}

// Helpers for watching a recording while it is made. waitForSamples looks at the device's side and
// waitForRowsWritten at the file; a test that ends the run by a signal and then expects rows needs
// the second, because samples already sent may not be in the file yet.
class StreamTest : public CliFixture
{
protected:
    std::string csv() const { return (dir() / "rec.csv").string(); }
    // A recording in progress once the device streams and has sent `samples` more.
    void waitForSamples(std::uint64_t samples)
    {
        ASSERT_TRUE(eventually([&] { return streaming(); })) << "the device was never asked to stream";
        // Counts from here, so samples sent before the call do not satisfy the wait.
        const std::uint64_t from = samplesSent();
        ASSERT_TRUE(eventually([&] { return samplesSent() >= from + samples; }));
    }
    // The recording as written so far, whole lines only (tellan flushes it once a second).
    Recording written() const
    {
        std::string text = read("rec.csv");
        const auto end = text.find_last_of('\n');
        // Without any line break the whole text is dropped; otherwise a half-written last line
        // goes, which parse could fail on.
        text.erase(end == std::string::npos ? 0 : end + 1);
        return parse(text);
    }
    // What the device sent has been taken and written: a signal now ends the recording with
    // rows in it, however long a loaded machine kept tellan from reading.
    void waitForRowsWritten(std::size_t gaps = 0)
    {
        ASSERT_TRUE(eventually([&] {
            const Recording r = written();
            // The gap count is compared first, so back() is not called on an empty list. With one
            // gap after 40 rows, the wait ends when row 41 is in the file.
            return r.gaps.size() == gaps && r.rows.size() > (gaps ? r.rowsBeforeGap.back() : 0);
        })) << read("rec.csv").substr(0, 2000);
    }
};

TEST_F(StreamTest, FixedDurationHeaderRowsAndTrailer)
{
    const double seconds = 2.0;
    const unsigned rate = 100;
    const Outcome r = tellan({"stream", "-p", port(), "--signals", "turbine,13", "--rate", std::to_string(rate), "-d", "2",
                          "-o", csv()});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(r.out.empty()) << "with -o the data goes to the file";
    // Not const, because operator[] on the header adds an empty text for a missing field; the
    // checks below then fail with a message instead of an exception.
    Recording rec = parse(read("rec.csv"));

    EXPECT_EQ(read("rec.csv").rfind("# tellan-stream 1\n", 0), 0u);
    EXPECT_TRUE(std::regex_match(rec.header["program"], std::regex("tellan [0-9.]+"))) << rec.header["program"];
    EXPECT_TRUE(std::regex_match(rec.header["start"], std::regex("20[0-9]{2}-[01][0-9]-[0-3][0-9]T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}Z")))
        << rec.header["start"];
    EXPECT_TRUE(contains(rec.header["device"], "part=\"P20420-02-10\" serial=12345678 date=\"15/03/2021\"")) << rec.header["device"];
    EXPECT_TRUE(contains(rec.header["firmware"], "connector=1.20")) << rec.header["firmware"];
    EXPECT_EQ(rec.header["mode"], "calibrated");
    EXPECT_EQ(rec.header["rate"], std::to_string(rate));
    ASSERT_EQ(rec.signals.size(), 2u);
    EXPECT_EQ(rec.signals.at(30).name, "Flow (turbine)");
    EXPECT_DOUBLE_EQ(rec.signals.at(30).factor, 0.001);
    EXPECT_EQ(rec.signals.at(30).precision, 3);
    EXPECT_DOUBLE_EQ(rec.signals.at(13).factor, 0.01);

    // About rate x duration samples of each signal; generous for a loaded machine.
    const double expected = seconds * rate * 2;
    // Two signals at 100 per second for 2 seconds make 400 rows, so 100 to 600 are accepted.
    EXPECT_GE(double(rec.rows.size()), 0.25 * expected);
    EXPECT_LE(double(rec.rows.size()), 1.5 * expected);
    double last = 0;
    for (const Row& row : rec.rows) {
        EXPECT_TRUE(row.code == 30 || row.code == 13) << row.code;
        // Times may repeat but not go back, and as last starts at 0 none may be negative.
        EXPECT_GE(row.time, last);
        last = row.time;
    }
    EXPECT_LE(last, seconds + 0.5);
    expectValuesFollowTheHeader(rec);

    ASSERT_TRUE(rec.trailerLast && rec.wholeLines) << "the trailer ends the file";
    EXPECT_EQ(endCount(rec, "samples"), rec.rows.size());
    EXPECT_EQ(endCount(rec, "drops"), 0u);
    EXPECT_EQ(endCount(rec, "gaps"), 0u);
    EXPECT_EQ(field(rec.end, "reason"), "duration");

    // The device was set up as the control panel does it, and the test ended.
    EXPECT_EQ(enabledSignals(), (std::vector<std::uint8_t>{30, 13}));
    EXPECT_EQ(param(0x801), rate);
    for (const char* req : {"ModeChange 0", "SendData 8195", "StartTest 0", "EndTest 0"}) EXPECT_TRUE(received(req)) << req;
    EXPECT_FALSE(streaming());
}

TEST_F(StreamTest, StandardOutputAndRawMode)
{
    const Outcome r = tellan({"stream", "-p", port(), "-s", "0", "-r", "100", "-d", "0.5", "--raw"});
    ASSERT_EQ(r.code, 0) << r.err;
    Recording rec = parse(r.out);
    EXPECT_EQ(rec.header["mode"], "raw");
    EXPECT_FALSE(rec.rows.empty());
    EXPECT_EQ(field(rec.end, "reason"), "duration");
    // Standard error is captured here, so it must stay empty even though the run succeeds.
    EXPECT_TRUE(r.err.empty()) << "no progress line when standard error is not a terminal: " << r.err;
}

TEST_F(StreamTest, ARelativeOutputIsInTheCurrentDirectory)
{
    // The device core changes to the program directory when it reads CalibPFT.ini.
    fs::create_directory(dir() / "work");
    const fs::path before = fs::current_path();
    fs::current_path(dir() / "work");
    // The child takes over the current directory when it starts, so the test changes it just for
    // this line and then restores its own.
    Child c({"stream", "-p", port(), "-s", "30", "-r", "100", "-d", "0.3", "-o", "rel.csv"}, dir());
    fs::current_path(before);
    const Outcome r = c.finish();
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_FALSE(parse(read("work/rel.csv")).rows.empty());
    // A file here would mean that the relative name was resolved only after the change to the
    // program directory.
    EXPECT_FALSE(fs::exists(dir() / "rel.csv"));
}

TEST_F(StreamTest, SigintEndsWithTheFileComplete)
{
    for (int sig : {SIGINT, SIGTERM}) {
        Child c({"stream", "-p", port(), "-o", csv()}, dir());
        waitForSamples(200);
        // Samples sent are not yet rows in the file, and the row count below must be above zero.
        waitForRowsWritten();
        c.signal(sig);
        const Outcome r = c.finish();
        EXPECT_EQ(r.code, 0) << r.err;
        Recording rec = parse(read("rec.csv"));
        ASSERT_TRUE(rec.trailerLast && rec.wholeLines) << sig;
        EXPECT_EQ(field(rec.end, "reason"), "stopped");
        EXPECT_GT(rec.rows.size(), 0u);
        EXPECT_EQ(endCount(rec, "samples"), rec.rows.size());
        // The default signals: the enabled ones of CalibPFT.ini.
        EXPECT_EQ(rec.signals.size(), 4u);
        expectValuesFollowTheHeader(rec);
        // The device may handle the end of the test after the program has exited. Waiting for it
        // also keeps the next pass from taking this pass's streaming for its own.
        EXPECT_TRUE(eventually([&] { return !streaming(); })) << "the test was ended";
    }
}

TEST_F(StreamTest, APortPathWithALineBreakKeepsTheHeaderOneLineAField)
{
    const fs::path odd = dir() / "dev\nice";
    fs::create_symlink(slavePath(), odd);
    const Outcome r = tellan({"stream", "-p", odd.string(), "-s", "30", "-d", "0.3", "-o", csv()});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string text = read("rec.csv");
    const Recording rec = parse(text);
    EXPECT_EQ(rec.header.at("port"), (dir() / "dev\\nice").string());
    // Every line before the column names is a header line.
    const std::size_t columns = text.find("\ntime,code,raw,value\n");
    ASSERT_NE(columns, std::string::npos);
    // An unescaped break in the port path would leave a line starting with "ice", which lacks the
    // header mark.
    for (const std::string& l : lines(text.substr(0, columns))) EXPECT_EQ(l.rfind("# ", 0), 0u) << l;
}

TEST_F(StreamTest, WithoutReconnectALostDeviceEndsTheRecording)
{
    Child c({"stream", "-p", port(), "-o", csv()}, dir());
    waitForSamples(50);
    hangUp();
    const Outcome r = c.finish();
    // Losing the device is a failure even though the file is closed properly: the trailer is still
    // written, with the reason device-lost.
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(contains(r.err, "was lost")) << r.err;
    Recording rec = parse(read("rec.csv"));
    ASSERT_TRUE(rec.trailerLast);
    EXPECT_EQ(field(rec.end, "reason"), "device-lost");
}

TEST_F(StreamTest, ReconnectResumesWithTheSameSerialAndMarksTheGap)
{
    Child c({"stream", "-p", port(), "--reconnect", "-s", "30", "-r", "200", "-o", csv()}, dir());
    waitForSamples(100);
    hangUp();
    ASSERT_TRUE(startDevice());   // the same serial number, 12345678
    // Waits for streaming again and counts anew, so samples from before the hang-up do not count.
    waitForSamples(100);
    // The signal may come only when a row after the gap is in the file, since the checks below
    // read that row.
    waitForRowsWritten(1);
    c.signal(SIGINT);
    const Outcome r = c.finish();
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "serial 12345678 is back")) << r.err;

    Recording rec = parse(read("rec.csv"));
    ASSERT_EQ(rec.gaps.size(), 1u) << read("rec.csv").substr(0, 2000);
    EXPECT_TRUE(contains(rec.gaps[0], "serial 12345678 answered again")) << rec.gaps[0];
    const double from = std::stod(field(rec.gaps[0], "from")), to = std::stod(field(rec.gaps[0], "to"));
    EXPECT_LT(from, to);
    const std::size_t before = rec.rowsBeforeGap[0];
    // Guards the index before - 1, which would wrap around at 0.
    ASSERT_GT(before, 0u);
    ASSERT_GT(rec.rows.size(), before) << "rows after the gap";
    // The count before the gap is also the index of the first row after it, so the order must be
    // last row, from, to, next row.
    EXPECT_LE(rec.rows[before - 1].time, from);
    EXPECT_GE(rec.rows[before].time, to);
    EXPECT_EQ(endCount(rec, "gaps"), 1u);
    EXPECT_EQ(endCount(rec, "samples"), rec.rows.size());
    EXPECT_EQ(field(rec.end, "reason"), "stopped");
    EXPECT_EQ(enabledSignals(), (std::vector<std::uint8_t>{30})) << "the new session was set up again";
}

TEST_F(StreamTest, ReconnectDoesNotResumeWithAnotherSerial)
{
    Child c({"stream", "-p", port(), "--reconnect", "-s", "30", "-o", csv()}, dir());
    waitForSamples(50);
    hangUp();
    // The new device has serial number 99 instead of 12345678, on the same port path.
    ASSERT_TRUE(startDevice(99));
    // It asks the newcomer who it is, and goes on waiting.
    ASSERT_TRUE(eventually([&] { return received("Query 12304"); }));
    c.signal(SIGINT);
    const Outcome r = c.finish();
    // Unlike a stop while streaming, which gives 0, a stop while still waiting for the lost device
    // gives 1.
    EXPECT_EQ(r.code, 1) << "the device did not come back";
    EXPECT_TRUE(contains(r.err, "serial 99 answered")) << r.err;
    EXPECT_FALSE(received("StartTest 0")) << "another device is not streamed";
    Recording rec = parse(read("rec.csv"));
    EXPECT_TRUE(rec.gaps.empty());
    ASSERT_TRUE(rec.trailerLast);
    EXPECT_EQ(field(rec.end, "reason"), "device-lost");
    // The newcomer is recorded as a note and not as a gap, because a gap line is written when the
    // recording resumes.
    EXPECT_TRUE(std::any_of(rec.notes.begin(), rec.notes.end(), [](const std::string& n) { return contains(n, "serial 99"); }));
}

} // namespace
} // namespace tellan::test
