/*
 * Reads a device's identity over an open link and turns it into short texts for display.
 * readIdentity sends three separate queries, and each one that succeeds fills its own part of
 * Identity and marks it as present, so a device that answers only some of them still gives a
 * partial result. The two describe methods test those marks and put a placeholder where a value is
 * missing.
 */
#include "tellan/identity.h"

#include <cstdio>

#include "link/dravo.h"
#include "link/records.h"
#include "platform/stringpath.h"
#include "platform/textutil.h"

namespace tellan::cli {

namespace {

namespace rec = tellan::records;

// The last decimal digit becomes the fraction: 123 gives "12.3" and 7 gives "0.7".
std::string tenths(unsigned v)
{
    return std::to_string(v / 10) + "." + std::to_string(v % 10);
}

} // namespace

std::string Identity::describeDevice() const
{
    if (!machineRead) return "unknown";
    return (partNumber.empty() ? std::string("no part number") : partNumber) + " serial " + std::to_string(serialNumber) +
           " made " + (productionDate.empty() ? std::string("?") : productionDate);
}

std::string Identity::describeFirmware() const
{
    std::string s;
    if (systemRead) s = "firmware " + tenths(firmware) + ", bootloader " + tenths(bootloader);
    if (connectorBoard) {
        char buf[32];
        // Hundredths, with the fraction padded to two digits: 205 gives "2.05", not "2.5".
        std::snprintf(buf, sizeof buf, "%u.%02u", *connectorBoard / 100, *connectorBoard % 100);
        s += (s.empty() ? "" : ", ") + std::string("connector board ") + buf;
    }
    return s.empty() ? "unknown" : s;
}

Identity readIdentity(CDevice* port, CDravo* link)
{
    Identity id;
    rec::MachineInfo m{};
    if (link->QueryData(port, rec::kMachineInfoCode, m.data(), int(m.size())) != -1) {
        id.machineRead = true;
        id.deviceId = std::uint16_t(rec::readUnsigned(m, rec::mach::kDeviceId, 2, rec::Order::Device));
        // Record texts are 8-bit (Windows-1252); the command line writes UTF-8.
        id.partNumber = ToUtf8(S2U(rec::readText(m, rec::mach::kPartNumber, rec::mach::kPartNumberWidth).c_str()));
        id.serialNumber = rec::readUnsigned(m, rec::mach::kSerialNumber, 4, rec::Order::Device);
        id.productionDate =
            ToUtf8(S2U(rec::readText(m, rec::mach::kProductionDate, rec::mach::kProductionDateWidth).c_str()));
    }
    rec::SystemInfo s{};
    if (link->QueryData(port, rec::kSystemInfoCode, s.data(), int(s.size())) != -1) {
        id.systemRead = true;
        id.firmware = rec::readUnsigned(s, rec::sys::kFirmwareVersion, 2, rec::Order::Device);
        id.bootloader = rec::readUnsigned(s, rec::sys::kBootloaderVersion, 2, rec::Order::Device);
    }
    unsigned char v[2];
    // The two bytes are joined high byte first, without rec::readUnsigned: 0x00 0xCD gives 205. A
    // failed query leaves connectorBoard empty, which describeFirmware tests.
    if (link->QueryData(port, rec::kConnectorVersionCode, v, 2) != -1) id.connectorBoard = unsigned(v[0] << 8 | v[1]);
    return id;
}

} // namespace tellan::cli
