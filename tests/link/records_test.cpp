// The system and machine records through the message layer: queries, writes, the device's checks
// and both refusal forms as a caller sees them.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "support/devsim_fixture.h"
#include "link/frame.h"

using namespace tellan;
using tellan::devsim::IdentityWrite;
using tellan::devsim::MachineRecord;
using tellan::devsim::ReplyForm;
using tellan::devsim::SystemRecord;
namespace proto = tellan::link::proto;

namespace {

// Writes the 200-byte system record and the 32-byte machine record to a simulated device, and
// checks both the answer and what the device then holds. This helper builds a machine record from
// its parts, optionally with a wrong check byte. The parameterized tests run one table of records
// under both refusal forms: in one the code comes back in the reply word, in the other SendData
// succeeds and the code follows as a message. That message is queued apart from the answer, so
// tests call sync() or wait before they look for it.
MachineRecord machine(const char* part, std::uint32_t serial, const char* date, bool goodCheck = true)
{
    MachineRecord m{};
    tellan::link::putU16(&m[0], 5);
    // The part number has bytes 2 to 15. "P20410-01-10" is 12 characters long, and strncpy fills
    // the last two bytes with zeros.
    std::strncpy(reinterpret_cast<char*>(&m[2]), part, 14);
    tellan::link::putU32(&m[16], serial);
    // A date such as "01/02/2024" takes bytes 20 to 29 and leaves a zero in byte 30.
    std::strncpy(reinterpret_cast<char*>(&m[20]), date, 11);
    // This must come after all the fields are filled in, because a later change would no longer
    // match the check byte. The flipped bit below makes just that mismatch.
    devsim::setCheckByte(m);
    if (!goodCheck) m[31] ^= 1;
    return m;
}

// The device's answer to a record write: the SendData result, its reply word, and the code of an
// error reply message that followed (0 for none).
struct Reply
{
    bool sent;
    unsigned short reply;
    unsigned long message;
};

} // namespace

using Records = test::DevsimTest;

TEST_F(Records, ErrorReplyLateAfterItsAcknowledgement)
{
    // A real device may send its refusal some time after the acknowledgement.
    sim.setReplyForm(ReplyForm::Message);
    sim.setEepromFault(true);
    devsim::Faults f;
    // Long enough that the answer's round trip on a loaded machine stays well inside it.
    constexpr int kDelay = 1500;
    f.errorReplyDelay = test::Ms(kDelay);
    sim.setFaults(f);
    const SystemRecord r = sim.systemRecord();
    unsigned short reply = 1;
    // The clock starts before the write, so the time measured for the late message includes the
    // whole delay.
    const auto t0 = test::SteadyClock::now();
    EXPECT_TRUE(link->SendData(port.get(), 8201, r.data(), 198, &reply));
    EXPECT_EQ(reply, 0);
    // SendData has to return on the acknowledgement; if it waited for the error message, it would
    // take at least 1500 ms.
    EXPECT_LT(test::elapsedMs(t0), kDelay);   // the answer did not wait for it
    DravoMessage m;
    bool got = false;
    while (!got && test::elapsedMs(t0) < kDelay + 5000) got = link->GetMessageW(port.get(), &m) && m.bytes[4] == 0xFC;
    ASSERT_TRUE(got);
    // The 10 ms allow for small differences in timing.
    EXPECT_GE(test::elapsedMs(t0), kDelay - 10);
    EXPECT_EQ(CDravo::GetField(&m, 0), 24u);
}

TEST_F(Records, QueriesReturnTheStoredBytes)
{
    SystemRecord sys{};
    ASSERT_EQ(link->QueryData(port.get(), 8201, sys.data(), 200), 200);
    EXPECT_EQ(sys, sim.systemRecord());
    EXPECT_EQ(sys[38], 0x00);
    EXPECT_EQ(sys[39], 23);   // bootloader 2.3, big-endian
    MachineRecord m{};
    ASSERT_EQ(link->QueryData(port.get(), 12304, m.data(), 32), 32);
    EXPECT_EQ(m, sim.machineRecord());
    // Reading the field as a C string relies on the zero after its 12 characters.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&m[2])), "P20420-02-10");
    EXPECT_EQ(tellan::link::getU32(&m[16]), 12345678u);
    unsigned char small[32];
    // A buffer that is too small gives -1, not the first 32 bytes of the record.
    EXPECT_EQ(link->QueryData(port.get(), 8201, small, 32), -1);   // the record has 200 bytes
}

// One row of the table: the state the device is put in, the record sent to it and the code
// expected, where 0 means accepted.
struct MachineCase
{
    const char* name;
    bool identityStored;
    IdentityWrite write;
    bool eeprom;
    MachineRecord record;
    unsigned short expected;   // reply code the device gives
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in place of its raw
// bytes.
void PrintTo(const MachineCase& c, std::ostream* os)
{
    *os << c.name;
}

class MachineWrites : public test::DevsimTest, public ::testing::WithParamInterface<MachineCase>
{
protected:
    // Sets the device up from the current row, writes the record, and gathers both places where a
    // refusal can show: the reply word and a later message.
    Reply send(ReplyForm form)
    {
        const MachineCase& c = GetParam();
        sim.setIdentityStored(c.identityStored);
        sim.setIdentityWrite(c.write);
        sim.setEepromFault(c.eeprom);
        sim.setReplyForm(form);
        Reply r{};
        // A start value that no row expects, so a reply word that SendData left unset cannot pass
        // for success.
        r.reply = 0xABCD;
        r.sent = link->SendData(port.get(), 12304, c.record.data(), 32, &r.reply);
        EXPECT_TRUE(sync());   // an error reply that follows the answer is queued by now
        DravoMessage m;
        // Checking the queue first ends the loop when it is empty, without asking for a message
        // that is not there. Messages of other kinds are read and dropped.
        while (link->GetStats().queued > 0 && link->GetMessageW(port.get(), &m))
            if (m.bytes[4] == 0xFC && m.bytes[5] == 0x7E) r.message = CDravo::GetField(&m, 0) & 0xFFFF;
        return r;
    }
};

TEST_P(MachineWrites, RefusedWithANak)
{
    const MachineCase& c = GetParam();
    // Taken before the write, so a refused record can be shown to have changed nothing.
    const MachineRecord before = sim.machineRecord();
    const Reply r = send(ReplyForm::Refuse);
    // In this form the return value follows the code: true for 0, and false for 24, 89 or 90.
    EXPECT_EQ(r.sent, c.expected == 0);
    EXPECT_EQ(r.reply, c.expected);
    EXPECT_EQ(r.message, 0u);
    EXPECT_EQ(sim.machineRecord(), c.expected == 0 ? c.record : before);
    if (c.expected == 0) {
        // An accepted write marks the identity as stored, even where the row started with a blank
        // one.
        EXPECT_TRUE(sim.identityStored());
    }
}

TEST_P(MachineWrites, RefusedWithAnErrorReplyMessage)
{
    const MachineCase& c = GetParam();
    const MachineRecord before = sim.machineRecord();
    const Reply r = send(ReplyForm::Message);
    // The write itself is acknowledged even when the record is refused, so only the message tells
    // the caller about the failure.
    EXPECT_TRUE(r.sent);
    EXPECT_EQ(r.reply, 0);
    EXPECT_EQ(r.message, c.expected);
    EXPECT_EQ(sim.machineRecord(), c.expected == 0 ? c.record : before);
}

// Rows expecting 90 start with no stored identity, so the record itself must be the cause. Dates
// are day/month/year: 31/04/2024 fails because April has 30 days, and 29/02/2023 because 2023 is
// no leap year, while 29/02/2024 is accepted.
INSTANTIATE_TEST_SUITE_P(
    Table, MachineWrites,
    ::testing::Values(
        MachineCase{"BlankAccepted", false, IdentityWrite::LockOnce, false, machine("P20410-01-10", 12345678, "01/02/2024"), 0},
        MachineCase{"StoredRefused", true, IdentityWrite::LockOnce, false, machine("P20410-01-10", 12345678, "01/02/2024"), 89},
        MachineCase{"StoredOverwritten", true, IdentityWrite::Accept, false, machine("P20430-02-10", 7, "29/02/2024"), 0},
        MachineCase{"BadCheckByte", false, IdentityWrite::LockOnce, false, machine("P20410-01-10", 1, "01/02/2024", false), 90},
        MachineCase{"BadPartNumber", false, IdentityWrite::LockOnce, false, machine("X20410-01-10", 1, "01/02/2024"), 90},
        MachineCase{"ShortPartNumber", false, IdentityWrite::LockOnce, false, machine("P2041-01-10", 1, "01/02/2024"), 90},
        MachineCase{"SerialZero", false, IdentityWrite::LockOnce, false, machine("P20410-01-10", 0, "01/02/2024"), 90},
        MachineCase{"NoSuchDay", false, IdentityWrite::LockOnce, false, machine("P20410-01-10", 5, "31/04/2024"), 90},
        MachineCase{"NotALeapYear", false, IdentityWrite::LockOnce, false, machine("P20410-01-10", 5, "29/02/2023"), 90},
        MachineCase{"DateFormat", false, IdentityWrite::LockOnce, false, machine("P20410-01-10", 5, "2024-02-01"), 90},
        MachineCase{"Eeprom", false, IdentityWrite::LockOnce, true, machine("P20410-01-10", 5, "01/02/2024"), 24}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Records, IdentityLocksAfterTheFirstWrite)
{
    sim.setIdentityStored(false);
    const MachineRecord m = machine("P20420-02-10", 4242, "10/10/2020");
    // Starting at 1 makes the check for 0 prove that the call stored a reply.
    unsigned short reply = 1;
    EXPECT_TRUE(link->SendData(port.get(), 12304, m.data(), 32, &reply));
    EXPECT_EQ(reply, 0);
    // The same bytes are sent again, so the refusal comes from the lock and not from the record's
    // contents.
    EXPECT_FALSE(link->SendData(port.get(), 12304, m.data(), 32, &reply));
    EXPECT_EQ(reply, proto::kReplyIdentityStored);
}

TEST_F(Records, SystemRecordWriteKeepsTheLastTwoBytes)
{
    SystemRecord r = sim.systemRecord();
    SystemRecord edited = r;
    edited[50] = 'C';
    edited[54] = 0x03;
    edited[55] = 0xE8;
    // Only bytes 0 to 197 are sent. This change stays on the host, and the expected record takes
    // bytes 198 and 199 from the old one.
    edited[199] = 0x77;   // not sent
    unsigned short reply = 1;
    EXPECT_TRUE(link->SendData(port.get(), 8201, edited.data(), 198, &reply));
    EXPECT_EQ(reply, 0);
    SystemRecord expect = edited;
    expect[198] = r[198];
    expect[199] = r[199];
    EXPECT_EQ(sim.systemRecord(), expect);
}

TEST_F(Records, SystemRecordChecks)
{
    SystemRecord r = sim.systemRecord();
    unsigned short reply = 0;
    // Reading returns 200 bytes but a write must have 198, so sending back the full record is
    // refused.
    EXPECT_FALSE(link->SendData(port.get(), 8201, r.data(), 200, &reply));   // 198 bytes are written
    EXPECT_EQ(reply, proto::kReplyInvalidRecord);
    // Whatever the technician typed into the hardware settings is stored as it is.
    r[50] = 'b';
    r[51] = 0;
    r[64] = 0xFF;
    EXPECT_TRUE(link->SendData(port.get(), 8201, r.data(), 198, &reply));
    EXPECT_EQ(reply, 0);
    EXPECT_EQ(sim.systemRecord()[50], 'b');
    EXPECT_EQ(sim.systemRecord()[51], 0);
    // The same record was accepted just above, so the fault alone causes the refusal.
    sim.setEepromFault(true);
    EXPECT_FALSE(link->SendData(port.get(), 8201, r.data(), 198, &reply));
    EXPECT_EQ(reply, proto::kReplyEeprom);
    sim.setReplyForm(ReplyForm::Message);
    EXPECT_TRUE(link->SendData(port.get(), 8201, r.data(), 198, &reply));
    // The error message may come after the acknowledgement; without this the queue could still be
    // empty and the loop would end too early.
    ASSERT_TRUE(sync());
    DravoMessage m;
    bool got = false;
    while (!got && link->GetStats().queued > 0 && link->GetMessageW(port.get(), &m))
        got = m.bytes[4] == 0xFC && m.bytes[5] == 0x7E;
    ASSERT_TRUE(got);
    EXPECT_EQ(CDravo::GetField(&m, 0), 24u);
}
