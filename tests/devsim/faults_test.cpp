// Fault names and the fault filter: bytes in, bytes out.
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "devsim/faults.h"
#include "link/frame.h"

using namespace tellan::devsim;
using Bytes = std::vector<std::uint8_t>;
using std::chrono::milliseconds;

// Gives each name its own Faults object, then checks the field it sets and that the help text
// mentions it.
TEST(FaultNames, ParseEachNamedFault)
{
    struct Case
    {
        const char* text;
        std::function<bool(const Faults&)> holds;
    };
    // The number after "=" is a count, a time in milliseconds or a code, depending on the name.
    // Only delay takes two: "3:25" means every 3rd byte, 25 ms each.
    const std::vector<Case> cases = {
        {"drop=10", [](const Faults& f) { return f.dropByteEvery == 10; }},
        {"corrupt=61", [](const Faults& f) { return f.corruptByteEvery == 61; }},
        {"delay=3:25", [](const Faults& f) { return f.delayByteEvery == 3 && f.byteDelay == milliseconds(25); }},
        {"silent", [](const Faults& f) { return f.noAnswer; }},
        {"late=400", [](const Faults& f) { return f.lateAnswer == milliseconds(400); }},
        {"twice", [](const Faults& f) { return f.answerTwice; }},
        {"errors=89", [](const Faults& f) { return f.errorReplyCode == 89; }},
        {"errordelay=150", [](const Faults& f) { return f.errorReplyDelay == milliseconds(150); }},
        {"nobegin", [](const Faults& f) { return f.refuseBegin; }},
        {"noanswer=12304", [](const Faults& f) { return f.unansweredQuery == 12304; }},
        {"flood", [](const Faults& f) { return f.flood; }},
        {"garbage=5", [](const Faults& f) { return f.garbageEvery == 5; }},
        {"ignore=3", [](const Faults& f) { return f.ignoreRequestEvery == 3; }},
    };
    for (const Case& c : cases) {
        Faults f;
        std::string error;
        EXPECT_TRUE(parseFault(c.text, f, &error)) << c.text << ": " << error;
        EXPECT_TRUE(c.holds(f)) << c.text;
        // Looks up only the part before "=", so "drop=10" is searched as "drop". For "silent" find
        // returns npos, and substr then takes the whole name.
        EXPECT_NE(std::string(faultHelp()).find(std::string(c.text).substr(0, std::string(c.text).find('='))),
                  std::string::npos)
            << c.text << " is missing from the help";
    }
    // Faults add up; "none" clears them all.
    Faults f;
    // The error pointer may be left out when the caller does not want the message.
    ASSERT_TRUE(parseFault("drop=4", f));
    ASSERT_TRUE(parseFault("silent", f));
    EXPECT_EQ(f.dropByteEvery, 4u);
    EXPECT_TRUE(f.noAnswer);
    ASSERT_TRUE(parseFault("none", f));
    EXPECT_EQ(f.dropByteEvery, 0u);
    EXPECT_FALSE(f.noAnswer);
}

TEST(FaultNames, RefuseWhatNamesNoFault)
{
    // An interval of 0 is refused, since there is no "every 0th" byte, frame or request. Codes
    // must fit in 16 bits, which rules out 70000, and 99999999999 is too large even for 32 bits.
    // "silent=1" gives a value to a name that takes none.
    for (const char* text : {"drop=0", "drop=", "drop=x", "drop=-1", "corrupt=0", "delay=3", "delay=0:5", "delay=3:x",
                             "late=", "errors=0", "errors=70000", "noanswer=70000", "garbage=0", "ignore=0", "silent=1",
                             "sparkle", "", "drop=99999999999"}) {
        Faults f;
        std::string error;
        EXPECT_FALSE(parseFault(text, f, &error)) << text;
        // The message must quote the text as it was typed, so the user can find it among several
        // --fault options.
        EXPECT_NE(error.find(text), std::string::npos) << text << ": " << error;
    }
}

TEST(FaultFilter, BytesInBytesOut)
{
    // Ten bytes is no multiple of 3 or 8, so a filter that restarted its count with each frame
    // would hit other bytes of the second frame than one that counts on.
    const Bytes frame = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    struct Case
    {
        const char* fault;
        Bytes out;   // of two frames sent
    };
    // With drop=3 the stream loses bytes 3, 6, 9, 12, 15 and 18, and the last three are bytes 2, 5
    // and 8 of the second frame. With corrupt=8 bytes 8 and 16 are changed by an exclusive or with
    // 0x24, so the length stays the same.
    const std::vector<Case> cases = {
        {"none", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        // Every 3rd byte of the whole stream, across the frame boundary.
        {"drop=3", {1, 2, 4, 5, 7, 8, 10, 1, 3, 4, 6, 7, 9, 10}},
        {"corrupt=8", {1, 2, 3, 4, 5, 6, 7, 8 ^ 0x24, 9, 10, 1, 2, 3, 4, 5, 6 ^ 0x24, 7, 8, 9, 10}},
        {"delay=2:5", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},   // a matter of time only
    };
    for (const Case& c : cases) {
        Faults f;
        ASSERT_TRUE(parseFault(c.fault, f));
        FaultFilter filter(f);
        Bytes out;
        // pass appends to out and keeps its place in the stream, so both calls must go to the same
        // filter.
        filter.pass(frame, out);
        filter.pass(frame, out);
        EXPECT_EQ(out, c.out) << c.fault;
        EXPECT_EQ(filter.counters().bytesIn, 20u) << c.fault;
        // bytesIn counts before the fault and bytesOut after it: drop=3 takes in 20 bytes and lets
        // out 14.
        EXPECT_EQ(filter.counters().bytesOut, out.size()) << c.fault;
        EXPECT_EQ(filter.counters().frames, 2u) << c.fault;
        // The same two frames taken as one run of frames: the same bytes and counts.
        FaultFilter batched(f);
        Bytes run = frame, runOut;
        run.insert(run.end(), frame.begin(), frame.end());
        // The frame size tells the filter where to divide the run: 20 bytes at 10 each count as
        // two frames.
        batched.passFrames(run, frame.size(), runOut);
        EXPECT_EQ(runOut, c.out) << c.fault;
        EXPECT_EQ(batched.counters().bytesIn, 20u) << c.fault;
        EXPECT_EQ(batched.counters().bytesOut, runOut.size()) << c.fault;
        EXPECT_EQ(batched.counters().frames, 2u) << c.fault;
    }
}

TEST(FaultFilter, GarbageIsSeededAndFollowsEveryNthFrame)
{
    Faults f;
    f.garbageEvery = 2;
    const Bytes frame = {1, 2, 3};
    // Sends four frames through a filter with the given seed, once singly and once as one run, and
    // returns the bytes. Each call builds new filters, so the random sequence starts again from
    // the seed.
    auto run = [&](std::uint32_t seed) {
        FaultFilter filter(f, seed);
        Bytes out;
        for (int i = 0; i < 4; ++i) filter.pass(frame, out);
        EXPECT_EQ(filter.counters().bytesOut, out.size());
        // Four frames of 3 bytes make 12 real bytes; whatever exceeds that must be garbage.
        EXPECT_EQ(filter.counters().garbageBytes, out.size() - 12);
        FaultFilter batched(f, seed);
        Bytes run, runOut;
        for (int i = 0; i < 4; ++i) run.insert(run.end(), frame.begin(), frame.end());
        batched.passFrames(run, frame.size(), runOut);
        EXPECT_EQ(runOut, out) << "garbage follows the same frames when they come as one run";
        return out;
    };
    const Bytes a = run(7), b = run(7), c = run(8);
    EXPECT_EQ(a, b);   // the same seed, the same bytes
    EXPECT_NE(a, c);
    // frame, frame, garbage starting with a sync byte (1 to 24 bytes), frame, frame, garbage
    ASSERT_GT(a.size(), 14u);
    EXPECT_EQ(Bytes(a.begin(), a.begin() + 6), (Bytes{1, 2, 3, 1, 2, 3}));
    // Two frames fill indexes 0 to 5, so index 6 is where the first garbage begins. The sync byte
    // makes it look like the start of a frame to a receiver.
    EXPECT_EQ(a[6], tellan::link::proto::kSync);
    // Garbage follows frames 2 and 4, at most 24 bytes each time, so the limit is 12 + 2 * 24 =
    // 60.
    EXPECT_LE(a.size(), 12u + 48u);
}

TEST(FaultFilter, RequestsLostOnTheirWayIn)
{
    Faults f;
    f.ignoreRequestEvery = 3;
    FaultFilter filter(f);
    std::vector<bool> admitted;
    // Of seven requests the 3rd and the 6th are lost, and the 7th starts the next group of three.
    for (int i = 0; i < 7; ++i) admitted.push_back(filter.admitRequest());
    EXPECT_EQ(admitted, (std::vector<bool>{true, true, false, true, true, false, true}));
    EXPECT_EQ(filter.counters().requestsIgnored, 2u);
    // New faults count afresh.
    filter.setFaults(f);
    EXPECT_TRUE(filter.admitRequest());
    EXPECT_TRUE(filter.admitRequest());
    EXPECT_FALSE(filter.admitRequest());
    // setFaults restarts the position in the cycle but not the counters, so the total goes from 2
    // to 3. Had the old position been kept, the second request after the change would have been
    // the lost one.
    EXPECT_EQ(filter.counters().requestsIgnored, 3u);
}

TEST(FaultFilter, PausesOfTheDelayFault)
{
    Faults f;
    FaultFilter none(f);
    // The largest size means that no pause lies ahead, so a sender can pass on all it has without
    // a special case.
    EXPECT_EQ(none.bytesBeforePause(0), std::numeric_limits<std::size_t>::max());
    EXPECT_EQ(f.delayRate(), 0);
    ASSERT_TRUE(parseFault("delay=3:10", f));
    FaultFilter filter(f);
    // A pause before the 3rd, 6th, ... byte: 2 bytes go, then a pause, then the 3rd and the next 2.
    const std::vector<std::size_t> before = {2, 1, 0, 2, 1, 0, 2};
    for (std::size_t sent = 0; sent < before.size(); ++sent) EXPECT_EQ(filter.bytesBeforePause(sent), before[sent]) << sent;
    EXPECT_DOUBLE_EQ(f.delayRate(), 300.0);   // 3 bytes per 10 ms at most
    // Naming delay again replaces both of its numbers. An interval of 1 with no time would
    // otherwise announce a pause of no length before every byte.
    ASSERT_TRUE(parseFault("delay=1:0", f));
    EXPECT_EQ(FaultFilter(f).bytesBeforePause(0), std::numeric_limits<std::size_t>::max());   // no pause at all
}
