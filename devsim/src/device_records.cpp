// Factory content of the simulated device's records and the checks it makes on writes.
#include <cstring>

#include "devsim/model.h"

namespace tellan::devsim {

namespace sys = records::sys;
namespace mach = records::mach;
using records::Order;

namespace {

void put(std::span<std::uint8_t> r, std::uint16_t offset, std::size_t width, std::uint32_t v)
{
    records::writeUnsigned(r, offset, width, v, Order::Device);
}

} // namespace

SystemRecord defaultSystemRecord()
{
    SystemRecord r{};
    // Reserved stretches hold a pattern, so that tests see them carried back unchanged.
    for (std::size_t i = 0; i < sys::kBootloaderVersion; ++i) r[i] = std::uint8_t(0x11 + 7 * i);
    for (std::size_t i = 42; i < sys::kBoxType; ++i) r[i] = std::uint8_t(0xA0 + i);
    r[48] = 0x5A;
    r[49] = 0xC3;
    put(r, sys::kBootloaderVersion, 2, 23);   // 2.3
    put(r, sys::kFirmwareVersion, 2, 35);     // 3.5
    put(r, sys::kBoxType, 2, 2);              // PFT
    r[sys::kMotherboardVersion] = 'B';
    r[sys::kConnectorBoardLetter] = 'B';
    put(r, sys::kRoomTempOffset, 2, 0);
    put(r, sys::kRoomTempGain, 2, 1000);
    put(r, sys::kRelHumOffset, 2, 0);
    put(r, sys::kRelHumGain, 2, 1000);
    put(r, sys::kEnvPressOffset, 2, 0);
    put(r, sys::kEnvPressGain, 2, 1000);
    r[sys::kO2SensorType] = 2;
    r[sys::kCo2SensorType] = 1;
    r[sys::kCoSensorType] = 1;
    r[sys::kCh4SensorType] = 1;
    put(r, sys::kPntGain, 2, 1000);
    for (std::size_t i = sys::kPntType; i <= sys::kDosimeterType; ++i) r[i] = 1;
    r[sys::kSpare77] = 0;
    put(r, sys::kSwitchOnCount, 2, 1234);
    put(r, sys::kOperationTime, 4, 98765);   // minutes
    for (std::size_t i = 0; i < sys::kTestCounterCount; ++i)
        put(r, std::uint16_t(sys::kTestCounters + 2 * i), 2, std::uint32_t(100 + 11 * i));
    for (std::size_t i = 0; i < sys::kCalibrationCounterCount; ++i) {
        put(r, std::uint16_t(sys::kCalibrationCounters + 2 * i), 2, std::uint32_t(20 + i));
        put(r, std::uint16_t(sys::kAbortedCounters + 2 * i), 2, std::uint32_t(i % 3));
    }
    return r;
}

MachineRecord defaultMachineRecord()
{
    MachineRecord m{};
    put(m, mach::kDeviceId, 2, 5);
    records::writeText(m, mach::kPartNumber, mach::kPartNumberWidth, "P20420-02-10");
    put(m, mach::kSerialNumber, 4, 12345678);
    records::writeText(m, mach::kProductionDate, mach::kProductionDateWidth, "15/03/2021");
    setCheckByte(m);
    return m;
}

void setCheckByte(MachineRecord& m)
{
    m[mach::kCheckByte] = records::checkByte(m);
}

namespace {

bool digits(const std::uint8_t* p, int n)
{
    for (int i = 0; i < n; ++i)
        if (p[i] < '0' || p[i] > '9') return false;
    return true;
}

int num(const std::uint8_t* p, int n)
{
    int v = 0;
    for (int i = 0; i < n; ++i) v = v * 10 + (p[i] - '0');
    return v;
}

} // namespace

bool validPartNumber(const std::uint8_t* p)
{
    return p[0] == 'P' && digits(p + 1, 5) && p[6] == '-' && digits(p + 7, 2) && p[9] == '-' && digits(p + 10, 2) &&
           p[12] == 0;
}

bool validDate(const std::uint8_t* p)
{
    if (!(digits(p, 2) && p[2] == '/' && digits(p + 3, 2) && p[5] == '/' && digits(p + 6, 4) && p[10] == 0))
        return false;
    const int d = num(p, 2), mo = num(p + 3, 2), y = num(p + 6, 4);
    if (y < 1990 || y > 2099 || mo < 1 || mo > 12 || d < 1) return false;
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= days[mo - 1] + (mo == 2 && leap ? 1 : 0);
}

bool validMachineRecord(const MachineRecord& m)
{
    return records::checkByte(m) == m[mach::kCheckByte] && validPartNumber(&m[mach::kPartNumber]) &&
           records::readUnsigned(m, mach::kSerialNumber, 4, Order::Device) != 0 && validDate(&m[mach::kProductionDate]);
}

bool validDateTime(std::span<const std::uint8_t> t)
{
    if (t.size() != 19) return false;
    std::uint8_t date[11];
    std::memcpy(date, t.data(), 10);
    date[10] = 0;
    const std::uint8_t* p = t.data();
    if (!validDate(date) || p[10] != ' ') return false;
    if (!(digits(p + 11, 2) && p[13] == ':' && digits(p + 14, 2) && p[16] == ':' && digits(p + 17, 2))) return false;
    return num(p + 11, 2) < 24 && num(p + 14, 2) < 60 && num(p + 17, 2) < 60;
}

} // namespace tellan::devsim
