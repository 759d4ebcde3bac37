// Plausible signals of the simulated device, in raw device units (docs/protocol.md, "Raw units").
#pragma once

#include <cstdint>

namespace tellan::devsim {

struct WaveSample
{
    double value = 0;          // before gains and base line
    bool inspiration = false;  // the breathing phase, which chooses the gain
};

// Signal `code` at device time `t` seconds: smooth, periodic breathing at 15 per minute.
WaveSample waveform(std::uint8_t code, double t);

// The sample sent: raw value, or with gains (per mille) and base line applied when calibrated,
// limited to the signed 16-bit range.
std::int16_t deviceSample(const WaveSample& w, bool calibrated, std::uint16_t gainIns, std::uint16_t gainExp,
                          std::int16_t baseLine);

} // namespace tellan::devsim
