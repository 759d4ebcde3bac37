// The stored calibration upload that the control panel makes before it opens, as a plan that
// can be shown without a device, and sent with read-back and rollback.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class CDevice;
class CDravo;

namespace tellan::cli {

struct ParamWrite
{
    std::uint16_t code = 0;
    std::uint16_t value = 0;
    bool operator==(const ParamWrite&) const = default;
};

// The parameter writes the device object's control panel preparation makes from the stored
// calibration (CalibPFT.ini), in order.  They are taken from the library's own upload, run
// against an in-process stand-in device that accepts everything, so the plan is the upload.
// False, and *error set, when the stand-in could not be set up.
bool planUpload(std::vector<ParamWrite>& plan, std::string* error);

struct UploadResult
{
    bool ok = false;                        // every write accepted and read back equal
    std::vector<std::string> problems;      // what differed or failed, one line each
    bool rolledBack = false;                // the previous values were written back...
    bool rollbackOk = false;                // ...and read back equal
    bool nothingSent = false;               // it stopped before the first write
};

// Reads the previous value of every code of the plan, writes the plan (printing each write as
// "name=value" on `out`), reads every code back, and writes the previous values back when any
// write failed or any value differs.
UploadResult upload(CDevice* port, CDravo* link, const std::vector<ParamWrite>& plan, std::FILE* out);

} // namespace tellan::cli
