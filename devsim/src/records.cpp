// Factory content of the simulated device's records and the machine record's checks.
#include "records.h"

#include <cstring>

#include "link/frame.h"

namespace tellan::devsim {

using link::putU16;
using link::putU32;

// Builds the factory records at fixed byte offsets and checks the records and date texts that a
// host asks the device to store. The records are plain byte arrays in device order, so the offsets
// used by the builders and by the checks have to agree. validMachineRecord joins the check byte
// with the part number, serial number and date checks, and validDateTime reuses the date check.
// The default machine record passes its own check.
SystemRecord defaultSystemRecord()
{
    SystemRecord r{};
    // Reserved stretches hold a pattern, so that tests see them carried back unchanged.
    for (int i = 0; i < 38; ++i) r[std::size_t(i)] = std::uint8_t(0x11 + 7 * i);
    for (int i = 42; i < 46; ++i) r[std::size_t(i)] = std::uint8_t(0xA0 + i);
    r[48] = 0x5A;
    r[49] = 0xC3;
    putU16(&r[38], 23);   // bootloader 2.3
    putU16(&r[40], 35);   // firmware 3.5
    putU16(&r[46], 2);    // PFT
    r[50] = 'B';
    r[51] = 'B';
    putU16(&r[52], 0);
    putU16(&r[54], 1000);
    putU16(&r[56], 0);
    putU16(&r[58], 1000);
    putU16(&r[60], 0);
    putU16(&r[62], 1000);
    r[64] = 2; r[65] = 1; r[66] = 1; r[67] = 1;
    putU16(&r[68], 1000);
    for (int i = 70; i <= 76; ++i) r[std::size_t(i)] = 1;
    r[77] = 0;
    putU16(&r[78], 1234);           // switch-on count
    putU32(&r[80], 98765);          // minutes of operation
    // Eighteen words fill bytes 84 to 119, then two runs of ten fill 120 to 139 and 140 to 159.
    // The bytes from 160 on stay zero.
    for (int i = 0; i < 18; ++i) putU16(&r[std::size_t(84 + 2 * i)], std::uint16_t(100 + 11 * i));
    for (int i = 0; i < 10; ++i) putU16(&r[std::size_t(120 + 2 * i)], std::uint16_t(20 + i));
    for (int i = 0; i < 10; ++i) putU16(&r[std::size_t(140 + 2 * i)], std::uint16_t(i % 3));
    return r;
}

MachineRecord defaultMachineRecord()
{
    MachineRecord m{};
    putU16(&m[0], 5);
    // Thirteen bytes are the twelve characters and the zero that validPartNumber expects at index
    // 12.
    std::memcpy(&m[2], "P20420-02-10", 13);
    putU32(&m[16], 12345678);
    std::memcpy(&m[20], "15/03/2021", 11);
    // Comes last because the check byte depends on the fields set above.
    setCheckByte(m);
    return m;
}

// With byte 31 set this way, the xor of all 32 bytes is zero.
void setCheckByte(MachineRecord& m)
{
    std::uint8_t x = 0;
    for (int i = 0; i < 31; ++i) x ^= m[std::size_t(i)];
    m[31] = x;
}

namespace {
bool digits(const std::uint8_t* p, int n)
{
    for (int i = 0; i < n; ++i)
        if (p[i] < '0' || p[i] > '9') return false;
    return true;
}
// Expects that digits() has accepted the same bytes; it does no check of its own.
int num(const std::uint8_t* p, int n)
{
    int v = 0;
    for (int i = 0; i < n; ++i) v = v * 10 + (p[i] - '0');
    return v;
}
} // namespace

// The chain stops at the first mismatch, so a shorter text ends the check at its zero.
bool validPartNumber(const std::uint8_t* p)
{
    // Pddddd-dd-dd and a terminating zero.
    return p[0] == 'P' && digits(p + 1, 5) && p[6] == '-' && digits(p + 7, 2) && p[9] == '-' &&
           digits(p + 10, 2) && p[12] == 0;
}

bool validDate(const std::uint8_t* p)
{
    if (!(digits(p, 2) && p[2] == '/' && digits(p + 3, 2) && p[5] == '/' && digits(p + 6, 4) && p[10] == 0))
        return false;
    const int d = num(p, 2), mo = num(p + 3, 2), y = num(p + 6, 4);
    if (y < 1990 || y > 2099 || mo < 1 || mo > 12 || d < 1) return false;
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // 29/02/2000 passes, as 2000 is divisible by 400; 29/02/2021 fails, as 29 exceeds 28.
    return d <= days[mo - 1] + (mo == 2 && leap ? 1 : 0);
}

// Bytes 0, 1 and 15 are covered by the xor alone. A serial number of 0 is refused.
bool validMachineRecord(const MachineRecord& m)
{
    std::uint8_t x = 0;
    for (int i = 0; i < 31; ++i) x ^= m[std::size_t(i)];
    return x == m[31] && validPartNumber(&m[2]) && link::getU32(&m[16]) != 0 && validDate(&m[20]);
}

bool validDateTime(const std::uint8_t* p, std::size_t n)
{
    // dd/mm/yyyy hh:mm:ss
    if (n != 19) return false;
    std::uint8_t date[11];
    // validDate wants a zero after the year, where this text has a space, so the date is checked
    // in a copy.
    std::memcpy(date, p, 10);
    date[10] = 0;
    if (!validDate(date) || p[10] != ' ') return false;
    if (!(digits(p + 11, 2) && p[13] == ':' && digits(p + 14, 2) && p[16] == ':' && digits(p + 17, 2))) return false;
    return num(p + 11, 2) < 24 && num(p + 14, 2) < 60 && num(p + 17, 2) < 60;
}

} // namespace tellan::devsim
