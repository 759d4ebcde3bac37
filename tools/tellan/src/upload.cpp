#include "tellan/upload.h"

#include <algorithm>
#include <map>

#include "brevan/calibsignal.h"
#include "brevan/orvikpft.h"
#include "capture.h"
#include "link/dravo.h"
#include "tellan/paramnames.h"
#include "tellan/session.h"

namespace tellan::cli {

namespace {

// A PFT device object on a link opened elsewhere; it owns and closes the link like its own.
class AdoptingDevice : public COrvikPFT
{
public:
    void adopt(CHWDevice* port, CDravo* link)
    {
        m_pDevice = port;
        m_pDravo = link;
        m_bUSB = false;
    }
};

std::string assignment(std::uint16_t code, std::uint16_t value)
{
    return paramName(code) + "=" + std::to_string(value);
}

bool write(CDevice* port, CDravo* link, std::uint16_t code, std::uint16_t value, std::uint16_t& reply)
{
    reply = 0;
    return link->SendDataW(port, code, &value, 1, &reply);
}

std::string why(std::uint16_t reply)
{
    switch (reply) {
    case 0xFFFF: return "no answer";
    case 0xFFFE: return "link lost";
    default: return "refused with code " + std::to_string(reply);
    }
}

} // namespace

bool planUpload(std::vector<ParamWrite>& plan, std::string* error)
{
    AcceptingDevice standIn;
    if (!standIn.start(error)) return false;
    Session session;
    PortSpec target;
    target.path = target.text = standIn.path();
    if (!session.open(target, 1000)) {
        if (error) *error = "cannot open the stand-in device's terminal " + standIn.path();
        return false;
    }
    CHWDevice* port = nullptr;
    CDravo* link = nullptr;
    session.release(port, link);
    {
        AdoptingDevice device;
        device.adopt(port, link);
        device.PrepareControlPanel();
    }   // closes and destroys the link
    standIn.stop();
    plan = standIn.writes();
    if (plan.empty() && error) *error = "the stored calibration upload wrote no parameter";
    return !plan.empty();
}

UploadResult upload(CDevice* port, CDravo* link, const std::vector<ParamWrite>& plan, std::FILE* out)
{
    UploadResult r;
    // Each code once, in the order of its first write; the device must end with its last value.
    std::vector<std::uint16_t> codes;
    std::map<std::uint16_t, std::uint16_t> expected, before;
    for (const ParamWrite& w : plan) {
        if (!expected.count(w.code)) codes.push_back(w.code);
        expected[w.code] = w.value;
    }
    for (std::uint16_t c : codes) {
        int v = 0;
        if (!QueryParamWord(port, link, c, v)) {
            r.problems.push_back("cannot read " + paramName(c) + " before the upload; nothing was written");
            r.nothingSent = true;
            return r;
        }
        before[c] = std::uint16_t(v);
    }

    for (const ParamWrite& w : plan) {
        std::uint16_t reply = 0;
        const bool ok = write(port, link, w.code, w.value, reply);
        std::fprintf(out, "%s\n", assignment(w.code, w.value).c_str());
        std::fflush(out);
        if (!ok) r.problems.push_back("write of " + assignment(w.code, w.value) + " failed: " + why(reply));
    }
    for (std::uint16_t c : codes) {
        int v = 0;
        if (!QueryParamWord(port, link, c, v))
            r.problems.push_back("cannot read " + paramName(c) + " back");
        else if (std::uint16_t(v) != expected[c])
            r.problems.push_back(paramName(c) + ": wrote " + std::to_string(expected[c]) + ", the device holds " +
                                 std::to_string(v));
    }
    r.ok = r.problems.empty();
    if (r.ok) return r;

    // Rollback: the values read before the upload, each code once, then read back.
    r.rolledBack = true;
    r.rollbackOk = true;
    for (std::uint16_t c : codes) {
        std::uint16_t reply = 0;
        if (!write(port, link, c, before[c], reply)) {
            r.rollbackOk = false;
            r.problems.push_back("rollback of " + assignment(c, before[c]) + " failed: " + why(reply));
        }
    }
    for (std::uint16_t c : codes) {
        int v = 0;
        if (!QueryParamWord(port, link, c, v) || std::uint16_t(v) != before[c]) {
            r.rollbackOk = false;
            r.problems.push_back("after the rollback " + paramName(c) + " is not back at " + std::to_string(before[c]));
        }
    }
    return r;
}

} // namespace tellan::cli
