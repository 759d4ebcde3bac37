// The device model without threads or lines: tables of request -> answer.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "devsim/model.h"
#include "link/frame.h"

using namespace tellan;
using namespace tellan::devsim;
namespace proto = tellan::link::proto;
using R = proto::Request;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Leaves out the closing zero of the C string. That matters for the date, which the device refuses
// if a zero follows it.
Bytes text(const char* s)
{
    return Bytes(s, s + std::strlen(s));
}

// An answer as the host would decode it.
struct Got
{
    bool answered = false;
    std::uint8_t kind = 0;        // ACK or NAK
    std::uint8_t seq = 0;
    std::uint16_t code = 0;
    // Starts at a value that is not success, so a test that expects reply 0 cannot pass when no
    // answer came.
    std::uint16_t reply = 0xFFFF;
    Bytes data;                   // after the reply code
    // Whole frames that the device sends after its answer, such as a stop message or an error
    // reply, still encoded.
    std::vector<Bytes> after;
    // Set when the answer came from the device's memory of an earlier request and nothing was
    // executed.
    bool repeated = false;
};

// Builds a request, lets the model execute it and decodes the answer. By default it is a first
// transmission with sequence number 1. Reusing that number is harmless, because only a frame of
// the retry class can be answered from memory.
Got run(DeviceModel& m, R kind, std::uint16_t code, const Bytes& payload = {}, std::uint8_t seq = 1,
        std::uint8_t cls = proto::kClassRequest)
{
    DeviceModel::Reply r = m.execute({seq, cls, std::uint8_t(kind), code}, payload);
    Got g;
    g.after = r.after;
    g.repeated = r.repeated;
    // With no answer the other fields keep their starting values; only after and repeated are
    // filled in.
    if (r.answer.empty()) return g;
    const link::DecodeResult d = link::decodeAt(r.answer);
    EXPECT_EQ(d.status, link::DecodeStatus::Valid);
    // The answer must be exactly one frame, with no stray bytes behind it.
    EXPECT_EQ(d.size, r.answer.size());
    EXPECT_EQ(d.frame.header.cls, proto::kClassAnswer);
    const auto p = d.frame.payload();
    g.answered = true;
    g.kind = d.frame.header.kind;
    g.seq = d.frame.header.seq;
    g.code = d.frame.header.code;
    EXPECT_GE(p.size(), 2u);
    // The payload starts with the 2-byte reply code. Reading parameter 0x801 yields 0, 0, 0, 250,
    // of which the last two become data.
    g.reply = link::getU16(p.data());
    g.data.assign(p.begin() + 2, p.end());
    return g;
}

// Builds a 32-byte machine record: a number at 0, the part number at 2, the serial number at 16,
// the date at 20 and the check byte at 31. Nothing is validated here, so the tests can build
// records that the device must refuse.
MachineRecord machine(const char* part, std::uint32_t serial, const char* date, bool goodCheck = true)
{
    MachineRecord m{};
    link::putU16(&m[0], 5);
    // strncpy fills the rest of the field with zeros, so a part number of 12 characters is
    // followed by two of them.
    std::strncpy(reinterpret_cast<char*>(&m[2]), part, 14);
    link::putU32(&m[16], serial);
    std::strncpy(reinterpret_cast<char*>(&m[20]), date, 11);
    // This has to come after the other fields, as a later change to them would leave the check
    // byte out of date.
    setCheckByte(m);
    // Flipping one bit makes the check byte wrong whatever its value was.
    if (!goodCheck) m[31] ^= 1;
    return m;
}

} // namespace

TEST(Model, RequestsAndTheirAnswers)
{
    // A model built without settings starts from these two records, so the rows that query them
    // can expect the same bytes.
    const SystemRecord sys = defaultSystemRecord();
    const MachineRecord mach = defaultMachineRecord();
    struct Case
    {
        const char* name;
        R kind;
        std::uint16_t code;
        Bytes payload;
        std::uint16_t reply;
        Bytes data;
    };
    // Numbers travel high byte first: a query carries the length it expects, so {0, 200} asks for
    // 200 bytes, and the gain {0x03, 0xE8} is 1000. A list of signals must end with 32 and hold
    // nothing after it. A wrong size is answered differently from a wrong value, and program data
    // without a begin is refused as out of turn.
    const std::vector<Case> cases = {
        {"parameter write", R::SendWords, 844, {0x12, 0x34}, 0, {}},
        {"parameter write as bytes", R::SendData, 845, {0x00, 0x07}, 0, {}},
        {"parameter of three bytes", R::SendData, 0x801, {1, 2, 3}, proto::kReplyBadLength, {}},
        {"unknown command", R::SendData, 0x2777, {1, 2, 3}, proto::kReplyUnknown, {}},
        {"version is read-only", R::SendWords, 2129, {0, 1}, proto::kReplyUnknown, {}},
        {"parameter read", R::Query, 0x801, {0, 2}, 0, {0, 250}},
        {"gain starts at 1000", R::Query, 13 * 64 + 11, {0, 2}, 0, {0x03, 0xE8}},
        {"query without a length", R::Query, 0x801, {0}, proto::kReplyBadLength, {}},
        {"parameter is two bytes", R::Query, 0x801, {0, 3}, proto::kReplyBadLength, {}},
        {"system record", R::Query, 8201, {0, 200}, 0, Bytes(sys.begin(), sys.end())},
        {"system record has 200 bytes", R::Query, 8201, {0, 32}, proto::kReplyBadLength, {}},
        {"machine record", R::Query, 12304, {0, 32}, 0, Bytes(mach.begin(), mach.end())},
        {"connector version", R::Query, 2129, {0, 2}, 0, {0, 120}},
        {"unknown query", R::Query, 0x2777, {0, 2}, proto::kReplyUnknown, {}},
        {"mode change of one byte", R::ModeChange, 0, {2}, proto::kReplyBadLength, {}},
        {"unknown request kind", R(0x44), 0, {}, proto::kReplyUnknown, {}},
        {"enabled signals", R::SendData, 0x2003, {0, 13, 32}, 0, {}},
        {"list not closed by 32", R::SendData, 0x2003, {0, 13}, proto::kReplyBadLength, {}},
        {"list with bytes after 32", R::SendData, 0x2003, {0, 32, 13}, proto::kReplyBadLength, {}},
        {"signal above 31", R::SendData, 0x2003, {40, 32}, proto::kReplyBadValue, {}},
        {"date and time", R::SendData, 8204, text("07/11/2025 14:03:59"), 0, {}},
        {"no 31 February", R::SendData, 8204, text("31/02/2025 14:03:59"), proto::kReplyBadValue, {}},
        {"no hour 24", R::SendData, 8204, text("07/11/2025 24:00:00"), proto::kReplyBadValue, {}},
        {"date of 18 characters", R::SendData, 8204, text("07/11/2025 14:03:5"), proto::kReplyBadValue, {}},
        {"date with a zero", R::SendData, 8204, [] { Bytes b = text("07/11/2025 14:03:59"); b.push_back(0); return b; }(),
         proto::kReplyBadValue, {}},
        {"begin communication", R::Begin, 9, text("micropro.pfn"), 0, {1}},
        {"program data before its begin", R::ProgramData, 0, {1, 2, 3}, proto::kReplyNotNow, {}},
        {"program end before its begin", R::ProgramEnd, 0, Bytes(8, 0), proto::kReplyNotNow, {}},
        {"program begin without its size", R::ProgramBegin, 0, {1, 2, 3}, proto::kReplyBadLength, {}},
        {"start test", R::StartTest, 3, {}, 0, {}},
        {"end test", R::EndTest, 0, {}, 0, {}},
        {"control on", R::OpenCtrl, 17, {}, 0, {}},
        {"hard reset", R::HardReset, 0, {}, 0, {}},
    };
    for (const Case& c : cases) {
        // A new device for each row means that no earlier request has begun a program transfer or
        // changed a parameter.
        DeviceModel m;
        const Got g = run(m, c.kind, c.code, c.payload, 7);
        ASSERT_TRUE(g.answered) << c.name;
        EXPECT_EQ(g.reply, c.reply) << c.name;
        EXPECT_EQ(g.kind, c.reply == 0 ? proto::kAck : proto::kNak) << c.name;
        // The answer repeats the sequence number and the code of the request, which is how the
        // host matches the two. Sequence number 7 differs from the default of run, so an answer
        // with a fixed number would fail.
        EXPECT_EQ(g.seq, 7) << c.name;
        EXPECT_EQ(g.code, c.code) << c.name;
        EXPECT_EQ(g.data, c.data) << c.name;
        ASSERT_EQ(m.commands().size(), 1u) << c.name;
        // Refused requests are logged as well, with the reply they got and the payload as it came.
        EXPECT_EQ(m.commands()[0].reply, c.reply) << c.name;
        EXPECT_EQ(m.commands()[0].payload, c.payload) << c.name;
    }
}

TEST(Model, ParametersAndTheirLog)
{
    DeviceModel m;
    EXPECT_EQ(run(m, R::SendWords, 844, {0x12, 0x34}).reply, 0);
    EXPECT_EQ(m.param(844), 0x1234);
    EXPECT_EQ(run(m, R::Query, 844, {0, 2}).data, (Bytes{0x12, 0x34}));
    EXPECT_EQ(run(m, R::SendData, 0x2003, {0, 32}).reply, 0);   // a send of 2 bytes, but no parameter
    // 0x012C is 300, the value expected in the list of writes below.
    EXPECT_EQ(run(m, R::SendData, 2079, {0x01, 0x2C}).reply, 0);
    ASSERT_EQ(m.commands().size(), 4u);
    // The log keeps the order of arrival. Entry 2 is the signal list, which has the size of a
    // parameter write and must not be taken for one.
    EXPECT_TRUE(m.commands()[0].isParamWrite);
    EXPECT_EQ(m.commands()[0].paramCode, 844);
    EXPECT_EQ(m.commands()[0].paramValue, 0x1234);
    EXPECT_STREQ(m.commands()[0].kindName(), "SendWords");
    EXPECT_FALSE(m.commands()[1].isParamWrite);
    EXPECT_STREQ(m.commands()[1].kindName(), "Query");
    EXPECT_FALSE(m.commands()[2].isParamWrite);
    // paramWrites picks the parameter writes out of the log, so the query and the signal list do
    // not appear.
    EXPECT_EQ(m.paramWrites(), (std::vector<ParamWrite>{{844, 0x1234}, {2079, 300}}));
    m.clearCommands();
    EXPECT_TRUE(m.commands().empty());
    // Answers and messages sent to the device are not requests: ignored, not logged.
    EXPECT_FALSE(run(m, R(proto::kAck), 0, {0, 0}, 6, proto::kClassAnswer).answered);
    EXPECT_FALSE(run(m, R(proto::kRealTime), 0, {0, 1, 0, 2}, 0, proto::kClassMessage).answered);
    EXPECT_TRUE(m.commands().empty());
}

TEST(Model, UnansweredQueriesAreLoggedNotAnswered)
{
    DeviceSettings s;
    // A device without a connector version does not refuse the query for it but stays silent, so
    // the host has to run into its timeout.
    s.connectorVersion.reset();
    DeviceModel m(s);
    EXPECT_FALSE(run(m, R::Query, 2129, {0, 2}).answered);
    ASSERT_EQ(m.commands().size(), 1u);
    // The log holds a code of its own for silence, which tells such a query from one that was
    // refused.
    EXPECT_EQ(m.commands()[0].reply, proto::kReplyNoAnswer);

    // The request-level faults: one query, or only the handshake.
    DeviceModel f;
    Faults faults;
    faults.unansweredQuery = 12304;
    faults.refuseBegin = true;
    f.setFaults(faults);
    EXPECT_FALSE(run(f, R::Query, 12304, {0, 32}).answered);
    // The fault covers a single code, so a query for the other record is still answered.
    EXPECT_EQ(run(f, R::Query, 8201, {0, 200}).reply, 0);
    EXPECT_EQ(run(f, R::Begin, 9, text("micropro.pfn")).reply, proto::kReplyNotNow);
    // A refused handshake does not count as a connection.
    EXPECT_EQ(f.connections(), 0u);
    // Parameters can be written without a handshake, so refusing Begin does not block other
    // requests.
    EXPECT_EQ(run(f, R::SendWords, 0x801, {0, 100}).reply, 0);
}

TEST(Model, RetransmissionIsAnsweredFromMemoryNotExecutedAgain)
{
    DeviceModel m;
    const Bytes seven = {0x00, 0x07};
    EXPECT_EQ(run(m, R::SendWords, 0x820, seven, 5).reply, 0);
    // Changes the value behind the back of the protocol, so that executing the write again would
    // show.
    m.setParam(0x820, 1);   // a second execution would write 7 again
    // Sequence number, code and payload all match the last request and the class says retry, so
    // the device repeats its stored answer.
    const Got again = run(m, R::SendWords, 0x820, seven, 5, proto::kClassRetry);
    EXPECT_TRUE(again.repeated);
    EXPECT_EQ(again.reply, 0);
    EXPECT_EQ(again.seq, 5);
    EXPECT_EQ(m.param(0x820), 1);
    EXPECT_EQ(m.commands().size(), 1u);
    // A first transmission is always executed, even when it repeats the last one.
    EXPECT_FALSE(run(m, R::SendWords, 0x820, seven, 5).repeated);
    // The value set to 1 by the test is 7 again, which proves that the write ran.
    EXPECT_EQ(m.param(0x820), 7);
    // A retransmission of something the device never saw, or with another payload, is executed.
    EXPECT_FALSE(run(m, R::SendWords, 0x821, seven, 6, proto::kClassRetry).repeated);
    EXPECT_EQ(m.param(0x821), 7);
    EXPECT_FALSE(run(m, R::SendWords, 0x821, {0, 8}, 6, proto::kClassRetry).repeated);
    EXPECT_EQ(m.param(0x821), 8);
    // The four entries are the first write, its repetition as a new request and the two writes to
    // 0x821. The retry answered from memory added none.
    EXPECT_EQ(m.commands().size(), 4u);
    // A repeated end of test answers again without a second stop message.
    run(m, R::StartTest, 2, {}, 8);
    // Ending a running test yields one further frame, the stop message.
    EXPECT_EQ(run(m, R::EndTest, 0, {}, 9).after.size(), 1u);
    const Got end = run(m, R::EndTest, 0, {}, 9, proto::kClassRetry);
    EXPECT_TRUE(end.repeated);
    // A retry repeats the answer alone. With a second stop message the host would see two ends for
    // one test.
    EXPECT_TRUE(end.after.empty());
    // A reset is remembered like any request: a retransmitted one does not reset twice.
    run(m, R::HardReset, 0, {}, 10);
    EXPECT_TRUE(run(m, R::HardReset, 0, {}, 10, proto::kClassRetry).repeated);
}

TEST(Model, ModesControlsTestsAndTheStopMessage)
{
    DeviceModel m;
    EXPECT_TRUE(m.calibrated());
    // The two bytes are mode and sub-mode. Mode 0 with sub-mode 0 selects raw values, while a new
    // device starts out calibrated.
    run(m, R::ModeChange, 0, {0, 0});
    EXPECT_EQ(m.mode(), 0);
    EXPECT_EQ(m.subMode(), 0);
    EXPECT_FALSE(m.calibrated());
    run(m, R::ModeChange, 0, {5, 0});
    EXPECT_EQ(m.mode(), 5);
    EXPECT_FALSE(m.calibrated());   // only mode 0 switches between raw and calibrated
    // For controls and tests the number is in the code of the request, and the payload stays
    // empty.
    run(m, R::OpenCtrl, 17);
    EXPECT_TRUE(m.controlOn(17));
    run(m, R::CloseCtrl, 17);
    EXPECT_FALSE(m.controlOn(17));

    const std::uint64_t epoch = m.streamEpoch();
    run(m, R::StartTest, 3);
    EXPECT_EQ(m.runningTest(), std::optional<std::uint16_t>(3));
    // Starting a test changes the stream epoch. Only a difference is checked, not by how much it
    // moves.
    EXPECT_NE(m.streamEpoch(), epoch);
    const Got end = run(m, R::EndTest, 0);
    EXPECT_FALSE(m.runningTest());
    ASSERT_EQ(end.after.size(), 1u);
    const link::DecodeResult stop = link::decodeAt(end.after[0]);
    ASSERT_EQ(stop.status, link::DecodeStatus::Valid);
    EXPECT_EQ(stop.frame.header.cls, proto::kClassMessage);
    EXPECT_EQ(stop.frame.header.kind, proto::kStop);
    // The stop message gives the number of the ended test twice, in the header code and as a
    // 32-bit number in the payload.
    EXPECT_EQ(stop.frame.header.code, 3);
    EXPECT_EQ(link::getU32(stop.frame.payload().data()), 3u);
    EXPECT_TRUE(run(m, R::EndTest, 0, {}, 2).after.empty());   // no test: no second stop message

    // The device ends a test by itself; a handshake ends one silently.
    run(m, R::StartTest, 4);
    // endTest returns something only if a test was running, so the second call comes back empty.
    EXPECT_TRUE(m.endTest().has_value());
    EXPECT_FALSE(m.endTest().has_value());
    run(m, R::StartTest, 5);
    const Got begin = run(m, R::Begin, 0xFFFF, text("MICROPRO.PFN"));
    EXPECT_TRUE(begin.after.empty());
    EXPECT_FALSE(m.runningTest());
    EXPECT_EQ(m.programFileName(), "MICROPRO.PFN");
    // The code of Begin is read as a signed 16-bit number, which turns 0xFFFF into -1.
    EXPECT_EQ(m.beginMode(), -1);
    // This is the first Begin this device has seen; the requests before it did not count as
    // connections.
    EXPECT_EQ(m.connections(), 1u);
}

TEST(Model, EnabledSignalsAndTheStream)
{
    DeviceModel m;
    run(m, R::SendData, 0x2003, {13, 0, 13, 32});   // a code listed twice counts once
    // Signals stay in the order of their first mention, and the closing 32 is not stored.
    EXPECT_EQ(m.enabledSignals(), (Bytes{13, 0}));
    EXPECT_FALSE(m.streaming());
    run(m, R::StartTest, 0);
    // The stream needs three things at once: an enabled signal, a running test and a timer rate
    // above 0. Test number 0 counts as a running test like any other.
    EXPECT_TRUE(m.streaming());
    run(m, R::SendWords, 0x801, {0, 0});   // timer rate 0 stops the stream
    EXPECT_FALSE(m.streaming());
    run(m, R::SendWords, 0x801, {0x01, 0xF4});
    EXPECT_EQ(m.timerRate(), 500u);
    // The stream resumes as soon as the rate is above 0 again; the test and the list were kept in
    // the meantime.
    EXPECT_TRUE(m.streaming());
    run(m, R::ModeChange, 0, {2, 0});   // empties the list
    EXPECT_TRUE(m.enabledSignals().empty());
    // The test is still running and the rate is still 500, so the empty list alone is enough to
    // stop the stream.
    EXPECT_FALSE(m.streaming());
    run(m, R::SendData, 0x2003, {1, 32});
    const std::uint64_t epoch = m.streamEpoch();
    run(m, R::HardReset, 0);
    // A reset also changes the epoch, just as the start of a test does.
    EXPECT_NE(m.streamEpoch(), epoch);
    EXPECT_TRUE(m.enabledSignals().empty());
    EXPECT_FALSE(m.runningTest());
}

TEST(Model, SamplesFollowGainsBaseLineAndMode)
{
    DeviceModel m;
    // Ambient pressure (code 3) stays within 10132 +- 3.
    EXPECT_NEAR(m.sample(3, 1.0), 10132, 4);
    // The parameters of one signal lie in a block of 64 codes: 11 and 12 are its gains and 13 its
    // base line, so signal 3 has them at 203, 204 and 205.
    run(m, R::SendWords, 3 * 64 + 11, {0x01, 0xF4});   // gains 500 per mille
    run(m, R::SendWords, 3 * 64 + 12, {0x01, 0xF4});
    // 0xFF9C is -100 as a signed 16-bit number.
    run(m, R::SendWords, 3 * 64 + 13, {0xFF, 0x9C});   // base line -100
    // Two gains of 500 halve the value and do not quarter it: 5066 - 100 = 4966. The base line is
    // added after the gain, otherwise it would be halved too.
    EXPECT_NEAR(m.sample(3, 1.0), 10132 / 2 - 100, 3);
    // The gains and the base line remain stored, but raw mode leaves them out of the calculation.
    run(m, R::ModeChange, 0, {0, 0});   // raw: neither
    EXPECT_NEAR(m.sample(3, 1.0), 10132, 4);

    DeviceSettings s;
    s.testPattern = true;
    DeviceModel p(s);
    // Both signals have to be enabled, because skipSamples moves only enabled signals on.
    run(p, R::SendData, 0x2003, {12, 13, 32});
    EXPECT_EQ(p.sample(13, 0), 0);
    EXPECT_EQ(p.sample(13, 0), 1);
    p.skipSamples(10);   // every enabled signal counts on
    // Signal 13 has given out 0 and 1, so its next value would be 2, and skipping 10 makes it 12.
    // Signal 12 has given out nothing yet and goes from 0 to 10.
    EXPECT_EQ(p.sample(13, 0), 12);
    EXPECT_EQ(p.sample(12, 0), 10);
}

TEST(Model, HardResetKeepsParametersAndRecords)
{
    DeviceModel m;
    // Sets up one of each kind of state first: a list, a test, a control, a mode, a parameter and
    // an open program transfer. Without them the checks after the reset would prove little.
    run(m, R::SendData, 0x2003, {13, 12, 32});
    run(m, R::StartTest, 0);
    run(m, R::OpenCtrl, 1);
    run(m, R::ModeChange, 0, {0, 0});
    run(m, R::SendWords, 2079, {0x01, 0x2C});
    // Only the announced size is filled in; the checksum stays 0, since this transfer never gets
    // as far as its end.
    Bytes head(8);
    link::putU32(head.data(), 5);
    run(m, R::ProgramBegin, 0, head);
    run(m, R::HardReset, 0);
    EXPECT_FALSE(m.runningTest());
    EXPECT_TRUE(m.enabledSignals().empty());
    EXPECT_FALSE(m.controlOn(1));
    EXPECT_EQ(m.mode(), 0);
    // A reset returns to mode 0 with sub-mode 1, the calibrated state, and not to the raw mode
    // chosen before it.
    EXPECT_EQ(m.subMode(), 1);
    EXPECT_TRUE(m.calibrated());
    EXPECT_EQ(m.param(2079), 300);
    EXPECT_EQ(run(m, R::ProgramData, 0, {1}).reply, proto::kReplyNotNow);   // the transmission was dropped
    EXPECT_EQ(m.settings().machineRecord, defaultMachineRecord());
}

TEST(Model, ProgramChunksMustComeInOrder)
{
    DeviceModel m;
    const Bytes image = {9, 8, 7, 6, 5};
    Bytes head(8);
    link::putU32(head.data(), 5);
    // The head holds the size at 0 and the CRC-32 of the image at 4. Begin and end both send it in
    // this test.
    link::putU32(head.data() + 4, link::crc32(image.data(), image.size()));
    EXPECT_EQ(run(m, R::ProgramBegin, 0, head).reply, 0);
    // Chunks count from 0, so starting with 1 is refused. The transfer stays open, as the next
    // line shows.
    EXPECT_EQ(run(m, R::ProgramData, 1, image).reply, proto::kReplyNotNow);
    // The length is right but the last byte is 4 instead of 5. A chunk is not checked for content,
    // so this comes out only at the end, when the checksum is compared.
    EXPECT_EQ(run(m, R::ProgramData, 0, {9, 8, 7, 6, 4}).reply, 0);
    EXPECT_EQ(run(m, R::ProgramEnd, 0, head).reply, proto::kReplyVerifyFailed);
    EXPECT_TRUE(m.programImage().empty());
    // A failed end closes the attempt without storing an image, and the host starts again with a
    // new begin.
    EXPECT_EQ(run(m, R::ProgramBegin, 0, head).reply, 0);
    EXPECT_EQ(run(m, R::ProgramData, 0, {9, 8, 7}).reply, 0);
    EXPECT_EQ(run(m, R::ProgramData, 1, {6, 5, 4}).reply, proto::kReplyVerifyFailed);   // more than announced
    // The refused chunk was not counted: 3 + 3 would exceed the 5 announced bytes, but chunk 1 can
    // be sent again with the 2 that remain.
    EXPECT_EQ(run(m, R::ProgramData, 1, {6, 5}).reply, 0);
    EXPECT_EQ(run(m, R::ProgramEnd, 0, Bytes(head.begin(), head.begin() + 4)).reply, proto::kReplyBadLength);
    // A new begin starts over, so the whole image can come as chunk 0 although an earlier transfer
    // had reached chunk 1.
    EXPECT_EQ(run(m, R::ProgramBegin, 0, head).reply, 0);
    EXPECT_EQ(run(m, R::ProgramData, 0, image).reply, 0);
    EXPECT_EQ(run(m, R::ProgramEnd, 0, head).reply, 0);
    EXPECT_EQ(m.programImage(), image);
}

// One write of a machine record: the state of the device before it, the record sent and the
// outcome. The expected code is 0 if the record is stored, otherwise the reason for the refusal in
// either reply form.
struct MachineCase
{
    const char* name;
    bool identityStored;
    IdentityWrite write;
    bool eeprom;
    MachineRecord record;
    std::uint16_t expected;   // reply code the device gives
};

TEST(Model, MachineRecordWritesInBothReplyForms)
{
    // The refusals are 24 for an EEPROM fault, 89 for an identity already stored and 90 for a
    // record that fails its checks. Most refused rows spoil one thing only, so the row shows which
    // check caught it. 29/02 is accepted in 2024 and refused in 2023.
    const std::vector<MachineCase> cases = {
        {"blank accepted", false, IdentityWrite::LockOnce, false, machine("P20410-01-10", 12345678, "01/02/2024"), 0},
        {"stored refused", true, IdentityWrite::LockOnce, false, machine("P20410-01-10", 12345678, "01/02/2024"), 89},
        {"stored overwritten", true, IdentityWrite::Accept, false, machine("P20430-02-10", 7, "29/02/2024"), 0},
        {"bad check byte", false, IdentityWrite::LockOnce, false, machine("P20410-01-10", 1, "01/02/2024", false), 90},
        {"bad part number", false, IdentityWrite::LockOnce, false, machine("X20410-01-10", 1, "01/02/2024"), 90},
        {"short part number", false, IdentityWrite::LockOnce, false, machine("P2041-01-10", 1, "01/02/2024"), 90},
        {"serial zero", false, IdentityWrite::LockOnce, false, machine("P20410-01-10", 0, "01/02/2024"), 90},
        {"no such day", false, IdentityWrite::LockOnce, false, machine("P20410-01-10", 5, "31/04/2024"), 90},
        {"not a leap year", false, IdentityWrite::LockOnce, false, machine("P20410-01-10", 5, "29/02/2023"), 90},
        {"year 2100", false, IdentityWrite::LockOnce, false, machine("P20410-01-10", 5, "01/01/2100"), 90},
        {"date format", false, IdentityWrite::LockOnce, false, machine("P20410-01-10", 5, "2024-02-01"), 90},
        {"eeprom", false, IdentityWrite::LockOnce, true, machine("P20410-01-10", 5, "01/02/2024"), 24},
        // Which refusal wins: the EEPROM before the stored identity before the checks.
        {"eeprom and stored", true, IdentityWrite::LockOnce, true, machine("P20410-01-10", 0, "01/02/2024"), 24},
        {"stored and invalid", true, IdentityWrite::LockOnce, false, machine("P20410-01-10", 0, "01/02/2024"), 89},
    };
    for (ReplyForm form : {ReplyForm::Refuse, ReplyForm::Message}) {
        for (const MachineCase& c : cases) {
            const std::string name = std::string(c.name) + (form == ReplyForm::Refuse ? " (NAK)" : " (message)");
            DeviceSettings s;
            s.identityStored = c.identityStored;
            s.identityWrite = c.write;
            s.eepromFault = c.eeprom;
            s.replyForm = form;
            DeviceModel m(s);
            // A copy taken before the write, as the settings themselves may change with it.
            const MachineRecord before = m.settings().machineRecord;
            const Got g = run(m, R::SendData, 12304, Bytes(c.record.begin(), c.record.end()));
            // An accepted write looks the same in both forms. Only a refusal differs: one form
            // puts its code into the answer, the other acknowledges first and sends the code in a
            // separate frame.
            if (form == ReplyForm::Refuse || c.expected == 0) {
                EXPECT_EQ(g.reply, form == ReplyForm::Refuse ? c.expected : 0) << name;
                EXPECT_TRUE(g.after.empty()) << name;
            } else {
                EXPECT_EQ(g.reply, 0) << name;   // accepted, then the refusal follows as a message
                ASSERT_EQ(g.after.size(), 1u) << name;
                const link::DecodeResult e = link::decodeAt(g.after[0]);
                ASSERT_EQ(e.status, link::DecodeStatus::Valid) << name;
                EXPECT_EQ(e.frame.header.cls, proto::kClassError) << name;
                EXPECT_EQ(e.frame.header.kind, proto::kErrorReply) << name;
                EXPECT_EQ(e.frame.header.code, 12304) << name;
                // The error message carries two 32-bit numbers: the reason, then the code of the
                // request it belongs to. The host needs the second, because the acknowledgement
                // has already closed that request.
                EXPECT_EQ(link::getU32(e.frame.payload().data()), c.expected) << name;
                EXPECT_EQ(link::getU32(e.frame.payload().data() + 4), 12304u) << name;
            }
            // A refused record must leave the old one untouched, even when the refusal comes only
            // as a message after an acknowledgement.
            EXPECT_EQ(m.settings().machineRecord, c.expected == 0 ? c.record : before) << name;
            if (c.expected == 0) {
                // Storing a record also marks the identity as stored, including on a device that
                // began blank.
                EXPECT_TRUE(m.settings().identityStored) << name;
            }
        }
    }
}

TEST(Model, IdentityLocksAfterTheFirstWrite)
{
    DeviceSettings s;
    s.identityStored = false;
    DeviceModel m(s);
    const MachineRecord r = machine("P20420-02-10", 4242, "10/10/2020");
    EXPECT_EQ(run(m, R::SendData, 12304, Bytes(r.begin(), r.end())).reply, 0);
    // The very same bytes are refused the second time. What counts is that an identity is stored,
    // not whether the new one differs.
    EXPECT_EQ(run(m, R::SendData, 12304, Bytes(r.begin(), r.end()), 2).reply, proto::kReplyIdentityStored);
    // With only 31 bytes the record is also too short, but the stored identity is checked first
    // and decides the reply.
    EXPECT_EQ(run(m, R::SendData, 12304, Bytes(r.begin(), r.begin() + 31), 3).reply, proto::kReplyIdentityStored);
}

TEST(Model, SystemRecordWriteKeepsItsLastTwoBytesAndIsNotChecked)
{
    DeviceModel m;
    const SystemRecord before = m.settings().systemRecord;
    SystemRecord edited = before;
    edited[50] = 'b';
    edited[51] = 0;
    edited[64] = 0xFF;   // whatever the technician typed into the hardware settings
    edited[199] = 0x77;  // not sent
    // A query returns all 200 bytes, but a write takes just the first 198. Sending back what was
    // read is refused and changes nothing.
    EXPECT_EQ(run(m, R::SendData, 8201, Bytes(edited.begin(), edited.end())).reply, proto::kReplyInvalidRecord);
    EXPECT_EQ(m.settings().systemRecord, before);
    EXPECT_EQ(run(m, R::SendData, 8201, Bytes(edited.begin(), edited.begin() + 198), 2).reply, 0);
    SystemRecord expect = edited;
    // The last two bytes keep the device's own values, so the 0x77 put into the edited copy never
    // arrives.
    expect[198] = before[198];
    expect[199] = before[199];
    EXPECT_EQ(m.settings().systemRecord, expect);

    // settings() gives access to the live device, so the fault applies from the next request on.
    m.settings().eepromFault = true;
    EXPECT_EQ(run(m, R::SendData, 8201, Bytes(edited.begin(), edited.begin() + 198), 3).reply, proto::kReplyEeprom);
    m.settings().replyForm = ReplyForm::Message;
    const Got g = run(m, R::SendData, 8201, Bytes(edited.begin(), edited.begin() + 198), 4);
    // In the message form the write is acknowledged with 0 although it fails; the EEPROM code 24
    // follows in the frame behind the answer.
    EXPECT_EQ(g.reply, 0);
    ASSERT_EQ(g.after.size(), 1u);
    EXPECT_EQ(link::getU32(link::decodeAt(g.after[0]).frame.payload().data()), 24u);
}

TEST(Model, DateAndTimeKeepTheLastGoodOne)
{
    DeviceModel m;
    EXPECT_EQ(m.lastDateTime(), "");
    run(m, R::SendData, 8204, text("07/11/2025 14:03:59"));
    // This day does not exist, so the device refuses it and must keep the date and time it
    // accepted before.
    run(m, R::SendData, 8204, text("31/02/2025 14:03:59"));
    EXPECT_EQ(m.lastDateTime(), "07/11/2025 14:03:59");
}
