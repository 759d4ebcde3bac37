#include "devsim/waveform.h"

#include <cmath>

namespace tellan::devsim {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kCycle = 4.0;                     // s: 15 breaths per minute
constexpr double kInsp = 1.6;                      // s of inspiration, then expiration
constexpr double kExp = kCycle - kInsp;
constexpr double kTidal = 500.0;                   // mL
constexpr double kPeakIns = kTidal * kPi / (2 * kInsp);   // mL/s, so that each half moves 0.5 L
constexpr double kPeakExp = kTidal * kPi / (2 * kExp);

struct Phase
{
    bool inspiration;
    double since;   // s since the phase began
};

Phase phaseAt(double t)
{
    double c = std::fmod(t, kCycle);
    if (c < 0) c += kCycle;
    return c < kInsp ? Phase{true, c} : Phase{false, c - kInsp};
}

double flow(const Phase& p)
{
    return p.inspiration ? -kPeakIns * std::sin(kPi * p.since / kInsp) : kPeakExp * std::sin(kPi * p.since / kExp);
}

// The integral of flow from the start of the breath, mL: 0 down to -kTidal and back.
double volume(const Phase& p)
{
    if (p.inspiration) return -kPeakIns * kInsp / kPi * (1 - std::cos(kPi * p.since / kInsp));
    return -kTidal + kPeakExp * kExp / kPi * (1 - std::cos(kPi * p.since / kExp));
}

// A gas that moves from `inspired` towards `alveolar` during expiration (time constant tauExp) and
// washes back during inspiration (tauIns); continuous at both phase changes.
double gas(const Phase& p, double inspired, double alveolar, double tauExp, double tauIns)
{
    const double endExp = inspired + (alveolar - inspired) * (1 - std::exp(-kExp / tauExp));
    // Value at the start of expiration, after an inspiration that started at endExp.
    const double startExp = inspired + (endExp - inspired) * std::exp(-kInsp / tauIns);
    if (p.inspiration) return inspired + (endExp - inspired) * std::exp(-p.since / tauIns);
    return alveolar + (startExp - alveolar) * std::exp(-p.since / tauExp);
}

} // namespace

WaveSample waveform(std::uint8_t code, double t)
{
    const Phase p = phaseAt(t);
    WaveSample w;
    w.inspiration = p.inspiration;
    switch (code) {
    case 9:
    case 11:
    case 27:
    case 30:
        w.value = flow(p);
        break;
    case 31:
        w.value = volume(p);
        break;
    case 13:
        w.value = gas(p, 2090, 1600, 0.45, 0.15);
        break;
    case 12:
        w.value = gas(p, 4, 560, 0.40, 0.12);
        break;
    case 2:
        w.value = 2 + std::sin(2 * kPi * t / 30);
        break;
    case 1:
        w.value = 1.5 + std::sin(2 * kPi * t / 40);
        break;
    case 0:
        w.value = flow(p) * 0.02;
        break;
    case 3:
        w.value = 10132 + 3 * std::sin(2 * kPi * t / 60);
        break;
    case 4:
        w.value = 225 + 2 * std::sin(2 * kPi * t / 120);
        break;
    case 7:
        w.value = 450 + 5 * std::sin(2 * kPi * t / 90);
        break;
    case 8:
        w.value = gas(p, 250, 340, 0.5, 0.3);
        break;
    default:
        w.value = 1000 + 100 * std::sin(2 * kPi * t / (5 + code));
        break;
    }
    return w;
}

std::int16_t deviceSample(const WaveSample& w, bool calibrated, std::uint16_t gainIns, std::uint16_t gainExp,
                          std::int16_t baseLine)
{
    double v = w.value;
    if (calibrated) v = baseLine + v * (w.inspiration ? gainIns : gainExp) / 1000.0;
    v = std::round(v);
    if (v > 32767) v = 32767;
    if (v < -32768) v = -32768;
    return std::int16_t(v);
}

} // namespace tellan::devsim
