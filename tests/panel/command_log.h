// The simulated device's command log in short words ("0x801=250", "mode 2,2", "open 1",
// "data 0x2003: 00 0d 20", "test 0", "end"), so that tests compare whole sequences.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "panel_link.h"

namespace tellan::paneltest {

// A parameter write is told apart by isParamWrite, not by its kind, since SendWords and SendData
// share one branch. The code prints in lower-case hex and the value in decimal, so code 0x81f with
// value 300 gives "0x81f=300".
inline std::string describe(const devsim::Command& c)
{
    using R = proto::Request;
    char buf[64];
    switch (R(c.kind)) {
    case R::SendWords:
    case R::SendData:
        if (c.isParamWrite) {
            std::snprintf(buf, sizeof buf, "0x%x=%u", c.paramCode, c.paramValue);
            return buf;
        } else {
            std::snprintf(buf, sizeof buf, "data 0x%x:", c.code);
            std::string s = buf;
            for (std::uint8_t b : c.payload) {
                std::snprintf(buf, sizeof buf, " %02x", b);
                s += buf;
            }
            return s;
        }
    case R::ModeChange:
        // at() throws when the payload holds fewer than two bytes, so a short mode change fails
        // the test instead of reading past the end.
        std::snprintf(buf, sizeof buf, "mode %u,%u", c.payload.at(0), c.payload.at(1));
        return buf;
    case R::OpenCtrl: return "open " + std::to_string(c.code);
    case R::CloseCtrl: return "close " + std::to_string(c.code);
    case R::StartTest: return "test " + std::to_string(c.code);
    case R::EndTest: return "end";
    default: return c.kindName();
    }
}

// Log order is kept, so comparing two results also checks the sequence.
inline std::vector<std::string> describeAll(const std::vector<devsim::Command>& log)
{
    std::vector<std::string> out;
    for (const auto& c : log) out.push_back(describe(c));
    return out;
}

// The left side is taken by value and extended as a copy, which leaves both arguments unchanged.
inline std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace tellan::paneltest
