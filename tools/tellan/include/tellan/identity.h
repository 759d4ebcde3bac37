// The few identity facts the command line needs of a device (the serial number that a
// reconnection must match, the firmware a recording names), read through the one description
// of the records' layout.  The full system information belongs to the system information core.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class CDevice;
class CDravo;

namespace tellan::cli {

struct Identity
{
    bool machineRead = false;       // the machine record answered
    std::uint16_t deviceId = 0;
    std::string partNumber;
    std::uint32_t serialNumber = 0;
    std::string productionDate;
    bool systemRead = false;        // the system record answered
    unsigned firmware = 0;          // tenths
    unsigned bootloader = 0;        // tenths
    std::optional<unsigned> connectorBoard;   // hundredths

    // "P20420-02-10 serial 12345678 made 15/03/2021", or "unknown".
    std::string describeDevice() const;
    // "firmware 2.3, bootloader 1.1, connector board 1.20", parts unknown left out.
    std::string describeFirmware() const;
};

Identity readIdentity(CDevice* port, CDravo* link);

} // namespace tellan::cli
