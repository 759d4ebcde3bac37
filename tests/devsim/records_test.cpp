// The records' layout (link/records.h), the simulated device's factory records, its checks, and
// fields set by name.
#include <cstring>
#include <set>

#include <gtest/gtest.h>

#include "devsim/simulator.h"
#include "link/records.h"

using namespace tellan;
using namespace tellan::devsim;
using records::Field;
using records::Order;

namespace {

void expectCoversEveryByte(std::span<const Field> fields, std::size_t size, const char* what)
{
    std::size_t next = 0;
    std::set<std::string_view> names;
    for (const Field& f : fields) {
        EXPECT_EQ(f.offset, next) << what << ": " << f.name << " does not follow the field before it";
        EXPECT_GT(f.width, 0) << what << ": " << f.name;
        EXPECT_TRUE(names.insert(f.name).second) << what << ": " << f.name << " twice";
        const bool word = f.kind == records::Kind::U16 || f.kind == records::Kind::S16;
        const bool byte = f.kind == records::Kind::U8 || f.kind == records::Kind::Char;
        if (word || byte || f.kind == records::Kind::U32) {
            EXPECT_EQ(f.width, word ? 2 : byte ? 1 : 4) << f.name;
        }
        next = std::size_t(f.offset) + f.width;
    }
    EXPECT_EQ(next, size) << what;
}

// Swaps exactly the listed words: each byte of a word moves to its mirror place, all others stay.
template <std::size_t N>
void expectSwapsExactlyTheWords(std::span<const records::Word> words, void (*swap)(std::array<std::uint8_t, N>&))
{
    std::array<std::uint8_t, N> r;
    for (std::size_t i = 0; i < N; ++i) r[i] = std::uint8_t(i * 7 + 3);
    std::array<std::size_t, N> expect;   // where each byte's value goes
    for (std::size_t i = 0; i < N; ++i) expect[i] = i;
    std::vector<bool> covered(N, false);
    for (const records::Word& w : words) {
        ASSERT_LE(std::size_t(w.offset) + w.width, N);
        for (std::size_t k = 0; k < w.width; ++k) {
            EXPECT_FALSE(covered[w.offset + k]) << "byte " << w.offset + k << " in two words";
            covered[w.offset + k] = true;
            expect[w.offset + k] = w.offset + w.width - 1 - k;
        }
    }
    auto swapped = r;
    swap(swapped);
    for (std::size_t i = 0; i < N; ++i) EXPECT_EQ(swapped[i], r[expect[i]]) << "byte " << i;
    swap(swapped);
    EXPECT_EQ(swapped, r);   // twice is the identity
}

} // namespace

TEST(RecordLayout, FieldTablesCoverEveryByte)
{
    expectCoversEveryByte(records::kSystemInfoFields, records::kSystemInfoSize, "SystemInfo");
    expectCoversEveryByte(records::kMachineInfoFields, records::kMachineInfoSize, "MachineInfo");
}

TEST(RecordLayout, SwapReversesExactlyTheListedWords)
{
    expectSwapsExactlyTheWords<records::kSystemInfoSize>(records::kSystemInfoWords, records::swapByteOrder);
    expectSwapsExactlyTheWords<records::kMachineInfoSize>(records::kMachineInfoWords, records::swapByteOrder);
}

TEST(RecordLayout, EveryNumberWiderThanAByteIsSwappedAndNothingElse)
{
    // A word is either one number field or lies inside reserved bytes; the tail is never touched.
    auto check = [](std::span<const Field> fields, std::span<const records::Word> words) {
        for (const Field& f : fields) {
            const bool number = f.kind == records::Kind::U16 || f.kind == records::Kind::S16 || f.kind == records::Kind::U32;
            const bool listed = std::any_of(words.begin(), words.end(),
                                            [&](const records::Word& w) { return w.offset == f.offset && w.width == f.width; });
            if (number) {
                EXPECT_TRUE(listed) << f.name;
            }
            for (const records::Word& w : words) {
                const bool inside = w.offset >= f.offset && w.offset + w.width <= f.offset + f.width;
                const bool overlaps = w.offset < f.offset + f.width && f.offset < w.offset + w.width;
                if (overlaps) {
                    EXPECT_TRUE(inside) << f.name << ": a word at " << w.offset << " crosses it";
                    EXPECT_TRUE(number || f.kind == records::Kind::Reserved) << f.name;
                }
            }
        }
    };
    check(records::kSystemInfoFields, records::kSystemInfoWords);
    check(records::kMachineInfoFields, records::kMachineInfoWords);
    for (const records::Word& w : records::kSystemInfoWords) EXPECT_LT(w.offset, records::sys::kSpareTail);
}

TEST(RecordLayout, NumbersAndTextsInBothOrders)
{
    records::MachineInfo m{};
    const Field& serial = *records::findField(records::kMachineInfoFields, "serial_number");
    records::writeNumber(m, serial, 0x01020304, Order::Device);
    EXPECT_EQ(std::vector<std::uint8_t>(m.begin() + 16, m.begin() + 20), (std::vector<std::uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(records::readNumber(m, serial, Order::Device), 0x01020304);
    EXPECT_EQ(records::readNumber(m, serial, Order::Workstation), 0x04030201);
    records::swapByteOrder(m);
    EXPECT_EQ(records::readNumber(m, serial, Order::Workstation), 0x01020304);

    records::SystemInfo s{};
    const Field& offset = *records::findField(records::kSystemInfoFields, "room_temp_offset");
    records::writeNumber(s, offset, -10, Order::Device);
    EXPECT_EQ(s[52], 0xFF);
    EXPECT_EQ(s[53], 0xF6);
    EXPECT_EQ(records::readNumber(s, offset, Order::Device), -10);
    EXPECT_EQ(records::readUnsigned(s, 52, 2, Order::Device), 65526u);

    records::writeText(m, 2, 14, "P20420-02-10-TOO-LONG");
    EXPECT_EQ(records::readText(m, 2, 14), "P20420-02-10-");   // 13 characters and a zero
    EXPECT_EQ(m[15], 0);
    std::memset(&m[2], 'x', 14);
    EXPECT_EQ(records::readText(m, 2, 14), std::string(14, 'x'));   // no zero: to the field's end
    EXPECT_EQ(records::findField(records::kSystemInfoFields, "nothing"), nullptr);
}

TEST(DeviceRecords, FactoryRecordsReadAsDocumented)
{
    const SystemRecord s = defaultSystemRecord();
    auto sys = [&](const char* name) { return records::readNumber(s, *records::findField(records::kSystemInfoFields, name), Order::Device); };
    EXPECT_EQ(sys("bootloader_version"), 23);
    EXPECT_EQ(sys("firmware_version"), 35);
    EXPECT_EQ(sys("box_type"), 2);
    EXPECT_EQ(sys("motherboard_version"), 'B');
    EXPECT_EQ(sys("room_temp_gain"), 1000);
    EXPECT_EQ(sys("switch_on_count"), 1234);
    EXPECT_EQ(sys("operation_time"), 98765);
    EXPECT_EQ(sys("test_fvc"), 100);
    EXPECT_EQ(sys("test_spo2"), 100 + 11 * 17);
    EXPECT_EQ(sys("cal_body_box"), 29);
    EXPECT_EQ(sys("aborted_vantix"), 2);
    EXPECT_EQ(s[0], 0x11);   // reserved bytes hold a pattern, so that a read and a write carry them back
    EXPECT_EQ(s[48], 0x5A);

    const MachineRecord m = defaultMachineRecord();
    EXPECT_EQ(records::readText(m, records::mach::kPartNumber, records::mach::kPartNumberWidth), "P20420-02-10");
    EXPECT_EQ(records::readUnsigned(m, records::mach::kSerialNumber, 4, Order::Device), 12345678u);
    EXPECT_EQ(records::readText(m, records::mach::kProductionDate, records::mach::kProductionDateWidth), "15/03/2021");
    EXPECT_EQ(m[records::mach::kCheckByte], records::checkByte(m));
    EXPECT_TRUE(validMachineRecord(m));
}

TEST(DeviceRecords, ChecksOnPartNumbersAndDates)
{
    auto part = [](const char* p) {
        std::uint8_t b[13] = {};
        std::memcpy(b, p, std::min<std::size_t>(std::strlen(p), 13));
        return validPartNumber(b);
    };
    EXPECT_TRUE(part("P20420-02-10"));
    EXPECT_FALSE(part("X20420-02-10"));
    EXPECT_FALSE(part("P2042-02-10"));
    EXPECT_FALSE(part("P20420-02-1x"));
    EXPECT_FALSE(part("P20420-02-100"));   // no zero at byte 12
    auto date = [](const char* d) {
        std::uint8_t b[11] = {};
        std::memcpy(b, d, std::min<std::size_t>(std::strlen(d), 11));
        return validDate(b);
    };
    struct Case
    {
        const char* text;
        bool ok;
    };
    for (const Case& c : std::vector<Case>{{"15/03/2021", true}, {"29/02/2024", true}, {"29/02/2000", true},
                                           {"29/02/1900", false}, {"29/02/2023", false}, {"31/04/2024", false},
                                           {"00/01/2024", false}, {"01/13/2024", false}, {"01/01/1989", false},
                                           {"31/12/2099", true}, {"01/01/2100", false}, {"1/1/2024", false},
                                           {"2024-02-01", false}})
        EXPECT_EQ(date(c.text), c.ok) << c.text;
    auto dateTime = [](const char* t) {
        return validDateTime(std::span(reinterpret_cast<const std::uint8_t*>(t), std::strlen(t)));
    };
    EXPECT_TRUE(dateTime("07/11/2025 14:03:59"));
    EXPECT_TRUE(dateTime("31/12/2099 23:59:59"));
    EXPECT_FALSE(dateTime("07/11/2025 24:00:00"));
    EXPECT_FALSE(dateTime("07/11/2025 14:60:00"));
    EXPECT_FALSE(dateTime("07/11/2025T14:03:59"));
    EXPECT_FALSE(dateTime("07/11/2025 14:03"));
}

TEST(DeviceRecords, FieldsSetByName)
{
    struct Case
    {
        const char* name;
        const char* value;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"serial_number", "4242", true},       {"serial_number", "0x10", true},   {"serial_number", "-1", false},
        {"serial_number", "4294967296", false}, {"part_number", "P20430-02-10", true},
        {"part_number", "P20430-02-10-X", false}, {"production_date", "01/02/2024", true},
        {"switch_on_count", "65535", true},    {"switch_on_count", "65536", false}, {"switch_on_count", "x", false},
        {"room_temp_offset", "-10", true},     {"room_temp_offset", "-32769", false},
        {"operation_time", "4294967295", true}, {"motherboard_version", "C", true}, {"motherboard_version", "CD", false},
        {"firmware_version", "23", true},      {"reserved_0", "1", false},        {"no_such_field", "1", false},
    };
    for (const Case& c : cases) {
        DeviceSettings s;
        const DeviceSettings before = s;
        std::string error;
        EXPECT_EQ(setRecordField(s, c.name, c.value, &error), c.ok) << c.name << "=" << c.value;
        if (c.ok) {
            EXPECT_TRUE(error.empty()) << c.name;
        } else {
            EXPECT_NE(error.find(c.name), std::string::npos) << error;
            EXPECT_EQ(s.systemRecord, before.systemRecord) << c.name;
            EXPECT_EQ(s.machineRecord, before.machineRecord) << c.name;
        }
    }
    DeviceSettings s;
    ASSERT_TRUE(setRecordField(s, "serial_number", "4242"));
    ASSERT_TRUE(setRecordField(s, "part_number", "P20430-02-10"));
    EXPECT_EQ(records::readUnsigned(s.machineRecord, 16, 4, Order::Device), 4242u);
    EXPECT_TRUE(validMachineRecord(s.machineRecord));   // the check byte follows
    ASSERT_TRUE(setRecordField(s, "room_temp_offset", "-10"));
    EXPECT_EQ(records::readUnsigned(s.systemRecord, 52, 2, Order::Device), 0xFFF6u);
    ASSERT_TRUE(setRecordField(s, "test_fvc", "65535"));
    EXPECT_EQ(records::readUnsigned(s.systemRecord, 84, 2, Order::Device), 65535u);
}
