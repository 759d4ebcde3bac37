// The device's identity records: SystemInfo (message 8201, 200 bytes) and MachineInfo (message
// 12304, 32 bytes).  One description of their layout, shared by the simulated device, the device
// manager's dialogs and the command line, so that no second copy of an offset exists anywhere.
//
// On the wire every multi-byte integer is big-endian ("device order"); the device manager keeps
// the records little-endian ("workstation order") after SwapByteOrder.  Text fields are 8-bit,
// ended by a zero inside the field; a text without a zero runs to the end of its field.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tellan::records {

inline constexpr std::uint16_t kSystemInfoCode = 8201;       // query 200 bytes, send 198
inline constexpr std::uint16_t kMachineInfoCode = 12304;     // query and send 32 bytes
inline constexpr std::uint16_t kConnectorVersionCode = 2129; // query 2 bytes, big-endian
inline constexpr std::uint16_t kDateTimeCode = 8204;         // send 19 characters, no zero

inline constexpr std::size_t kSystemInfoSize = 200;
inline constexpr std::size_t kSystemInfoSendSize = 198;
inline constexpr std::size_t kMachineInfoSize = 32;

using SystemInfo = std::array<std::uint8_t, kSystemInfoSize>;
using MachineInfo = std::array<std::uint8_t, kMachineInfoSize>;

enum class Kind : std::uint8_t
{
    Reserved, // bytes of functions this program does not handle: carried unchanged
    Char,     // one 8-bit character
    U8,
    S16,
    U16,
    U32,
    Text,     // zero-terminated inside the field
};

enum class Order : std::uint8_t
{
    Device,      // big-endian, as sent and received
    Workstation, // little-endian, as the dialogs hold the records
};

struct Field
{
    std::string_view name;  // stable, lower-case; used by options, JSON and tests
    std::uint16_t offset;
    std::uint8_t width;
    Kind kind;
};

// Offsets of SystemInfo.
namespace sys {
inline constexpr std::uint16_t kBootloaderVersion = 38;   // tenths
inline constexpr std::uint16_t kFirmwareVersion = 40;     // tenths
inline constexpr std::uint16_t kBoxType = 46;             // 1 SPIRO, 2 PFT, 3 CPET, 4 RMR, 5 BODYBOX
inline constexpr std::uint16_t kMotherboardVersion = 50;  // letter
inline constexpr std::uint16_t kConnectorBoardLetter = 51;
inline constexpr std::uint16_t kRoomTempOffset = 52;
inline constexpr std::uint16_t kRoomTempGain = 54;
inline constexpr std::uint16_t kRelHumOffset = 56;
inline constexpr std::uint16_t kRelHumGain = 58;
inline constexpr std::uint16_t kEnvPressOffset = 60;
inline constexpr std::uint16_t kEnvPressGain = 62;
inline constexpr std::uint16_t kO2SensorType = 64;
inline constexpr std::uint16_t kCo2SensorType = 65;
inline constexpr std::uint16_t kCoSensorType = 66;
inline constexpr std::uint16_t kCh4SensorType = 67;
inline constexpr std::uint16_t kPntGain = 68;
inline constexpr std::uint16_t kPntType = 70;
inline constexpr std::uint16_t kRoccPntType = 71;
inline constexpr std::uint16_t kTurbine18Type = 72;
inline constexpr std::uint16_t kTurbine28Type = 73;
inline constexpr std::uint16_t kBodyBoxType = 74;
inline constexpr std::uint16_t kOximeterType = 75;
inline constexpr std::uint16_t kDosimeterType = 76;
inline constexpr std::uint16_t kSpare77 = 77;             // written as 0
inline constexpr std::uint16_t kSwitchOnCount = 78;
inline constexpr std::uint16_t kOperationTime = 80;       // minutes, 32 bits
inline constexpr std::uint16_t kTestCounters = 84;        // 18 x 16 bits
inline constexpr std::uint16_t kCalibrationCounters = 120; // 10 x 16 bits
inline constexpr std::uint16_t kAbortedCounters = 140;    // 10 x 16 bits
inline constexpr std::uint16_t kSpareTail = 160;          // 40 bytes, written as zeros
inline constexpr std::size_t kTestCounterCount = 18;
inline constexpr std::size_t kCalibrationCounterCount = 10;
} // namespace sys

// Offsets of MachineInfo.
namespace mach {
inline constexpr std::uint16_t kDeviceId = 0;
inline constexpr std::uint16_t kPartNumber = 2;      // 14 bytes
inline constexpr std::uint16_t kSerialNumber = 16;   // 32 bits
inline constexpr std::uint16_t kProductionDate = 20; // 11 bytes, "dd/mm/yyyy" and a zero
inline constexpr std::uint16_t kCheckByte = 31;      // xor of bytes 0 to 30
inline constexpr std::uint8_t kPartNumberWidth = 14;
inline constexpr std::uint8_t kProductionDateWidth = 11;
} // namespace mach

// Every field of SystemInfo in offset order; together they cover all 200 bytes.
inline constexpr Field kSystemInfoFields[] = {
    {"reserved_0", 0, 38, Kind::Reserved},
    {"bootloader_version", 38, 2, Kind::U16},
    {"firmware_version", 40, 2, Kind::U16},
    {"reserved_42", 42, 4, Kind::Reserved},
    {"box_type", 46, 2, Kind::U16},
    {"reserved_48", 48, 2, Kind::Reserved},
    {"motherboard_version", 50, 1, Kind::Char},
    {"connector_board_letter", 51, 1, Kind::Char},
    {"room_temp_offset", 52, 2, Kind::S16},
    {"room_temp_gain", 54, 2, Kind::U16},
    {"rel_hum_offset", 56, 2, Kind::S16},
    {"rel_hum_gain", 58, 2, Kind::U16},
    {"env_press_offset", 60, 2, Kind::S16},
    {"env_press_gain", 62, 2, Kind::U16},
    {"o2_sensor_type", 64, 1, Kind::U8},
    {"co2_sensor_type", 65, 1, Kind::U8},
    {"co_sensor_type", 66, 1, Kind::U8},
    {"ch4_sensor_type", 67, 1, Kind::U8},
    {"pnt_gain", 68, 2, Kind::U16},
    {"pnt_type", 70, 1, Kind::U8},
    {"rocc_pnt_type", 71, 1, Kind::U8},
    {"turbine18_type", 72, 1, Kind::U8},
    {"turbine28_type", 73, 1, Kind::U8},
    {"body_box_type", 74, 1, Kind::U8},
    {"oximeter_type", 75, 1, Kind::U8},
    {"dosimeter_type", 76, 1, Kind::U8},
    {"spare_77", 77, 1, Kind::U8},
    {"switch_on_count", 78, 2, Kind::U16},
    {"operation_time", 80, 4, Kind::U32},
    {"test_fvc", 84, 2, Kind::U16},
    {"test_svc", 86, 2, Kind::U16},
    {"test_mvv", 88, 2, Kind::U16},
    {"test_frc", 90, 2, Kind::U16},
    {"test_cv", 92, 2, Kind::U16},
    {"test_dlco_apnea", 94, 2, Kind::U16},
    {"test_dlco_no_apnea", 96, 2, Kind::U16},
    {"test_dosimeter", 98, 2, Kind::U16},
    {"test_p01", 100, 2, Kind::U16},
    {"test_mip_mep", 102, 2, Kind::U16},
    {"test_exercise_bxb", 104, 2, Kind::U16},
    {"test_exercise_mix", 106, 2, Kind::U16},
    {"test_canopy", 108, 2, Kind::U16},
    {"test_icu", 110, 2, Kind::U16},
    {"test_body_box_tgv", 112, 2, Kind::U16},
    {"test_body_box_raw", 114, 2, Kind::U16},
    {"test_rint", 116, 2, Kind::U16},
    {"test_spo2", 118, 2, Kind::U16},
    {"cal_turbine18", 120, 2, Kind::U16},
    {"cal_turbine28", 122, 2, Kind::U16},
    {"cal_vantix", 124, 2, Kind::U16},
    {"cal_pnt_rocc", 126, 2, Kind::U16},
    {"cal_air", 128, 2, Kind::U16},
    {"cal_ergo", 130, 2, Kind::U16},
    {"cal_frc", 132, 2, Kind::U16},
    {"cal_dlco", 134, 2, Kind::U16},
    {"cal_ambient_sensors", 136, 2, Kind::U16},
    {"cal_body_box", 138, 2, Kind::U16},
    {"aborted_turbine18", 140, 2, Kind::U16},
    {"aborted_turbine28", 142, 2, Kind::U16},
    {"aborted_vantix", 144, 2, Kind::U16},
    {"aborted_pnt_rocc", 146, 2, Kind::U16},
    {"aborted_air", 148, 2, Kind::U16},
    {"aborted_ergo", 150, 2, Kind::U16},
    {"aborted_frc", 152, 2, Kind::U16},
    {"aborted_dlco", 154, 2, Kind::U16},
    {"aborted_ambient_sensors", 156, 2, Kind::U16},
    {"aborted_body_box", 158, 2, Kind::U16},
    {"spare_160", 160, 40, Kind::Reserved},
};

// Every field of MachineInfo in offset order.
inline constexpr Field kMachineInfoFields[] = {
    {"device_id", 0, 2, Kind::U16},
    {"part_number", 2, 14, Kind::Text},
    {"serial_number", 16, 4, Kind::U32},
    {"production_date", 20, 11, Kind::Text},
    {"check_byte", 31, 1, Kind::U8},
};

// The words whose byte order the conversion reverses, and no others.  The reserved stretches at
// 0, 42 and 48 are converted too (as four 32-bit and three 16-bit words), so that a read followed
// by a write gives the device its own bytes back; bytes 160 to 199 are never touched.
struct Word
{
    std::uint16_t offset;
    std::uint8_t width;
};
inline constexpr auto kSystemInfoWords = [] {
    std::array<Word, 4 + 1 + 3 + 3 + 6 + 1 + 1 + 38> w{};
    std::size_t i = 0;
    for (std::uint16_t o : {0, 4, 8, 12, 80}) w[i++] = {o, 4};
    for (std::uint16_t o : {38, 40, 42, 44, 46, 48, 52, 54, 56, 58, 60, 62, 68, 78}) w[i++] = {o, 2};
    for (std::uint16_t o = 84; o <= 158; o += 2) w[i++] = {o, 2};
    return w;
}();
inline constexpr Word kMachineInfoWords[] = {{0, 2}, {16, 4}};

inline void swapWords(std::span<std::uint8_t> rec, std::span<const Word> words)
{
    for (const Word& w : words) {
        std::uint8_t* p = rec.data() + w.offset;
        for (int a = 0, b = w.width - 1; a < b; ++a, --b) {
            const std::uint8_t t = p[a];
            p[a] = p[b];
            p[b] = t;
        }
    }
}
// Device order <-> workstation order, in place; twice is the identity.
inline void swapByteOrder(SystemInfo& r) { swapWords(r, kSystemInfoWords); }
inline void swapByteOrder(MachineInfo& r) { swapWords(r, kMachineInfoWords); }

// An unsigned value of `width` bytes at `offset` (width 1, 2 or 4).
inline std::uint32_t readUnsigned(std::span<const std::uint8_t> rec, std::size_t offset, std::size_t width, Order order)
{
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < width; ++i) {
        const std::size_t k = order == Order::Device ? i : width - 1 - i;
        v = (v << 8) | rec[offset + k];
    }
    return v;
}
inline void writeUnsigned(std::span<std::uint8_t> rec, std::size_t offset, std::size_t width, std::uint32_t v, Order order)
{
    for (std::size_t i = 0; i < width; ++i) {
        const std::size_t k = order == Order::Device ? width - 1 - i : i;
        rec[offset + k] = std::uint8_t(v >> (8 * i));
    }
}
// The field's value: S16 sign-extended, Char and U8 as their byte.  Not for Text or Reserved.
inline std::int64_t readNumber(std::span<const std::uint8_t> rec, const Field& f, Order order)
{
    const std::uint32_t u = readUnsigned(rec, f.offset, f.width, order);
    return f.kind == Kind::S16 ? std::int64_t(std::int16_t(std::uint16_t(u))) : std::int64_t(u);
}
// Low bits of v are kept (a negative S16 is stored as two's complement).
inline void writeNumber(std::span<std::uint8_t> rec, const Field& f, std::int64_t v, Order order)
{
    writeUnsigned(rec, f.offset, f.width, std::uint32_t(v), order);
}

// Up to the first zero or the end of the field.
inline std::string readText(std::span<const std::uint8_t> rec, std::size_t offset, std::size_t width)
{
    std::string s;
    for (std::size_t i = 0; i < width && rec[offset + i] != 0; ++i) s.push_back(char(rec[offset + i]));
    return s;
}
// At most width - 1 characters and a zero; the rest of the field is zeroed.
inline void writeText(std::span<std::uint8_t> rec, std::size_t offset, std::size_t width, std::string_view s)
{
    for (std::size_t i = 0; i < width; ++i) rec[offset + i] = i + 1 < width && i < s.size() ? std::uint8_t(s[i]) : 0;
}

// Exclusive-or of bytes 0 to 30.
inline std::uint8_t checkByte(const MachineInfo& m)
{
    std::uint8_t x = 0;
    for (std::size_t i = 0; i < mach::kCheckByte; ++i) x ^= m[i];
    return x;
}

inline const Field* findField(std::span<const Field> fields, std::string_view name)
{
    for (const Field& f : fields)
        if (f.name == name) return &f;
    return nullptr;
}

} // namespace tellan::records
