// The simulated signals: plausible, smooth, and shaped by gains and base line.
#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "devsim/waveform.h"

using namespace tellan::devsim;

// Summing the flow in 1 ms steps over a 4 s breath gives the volume of each phase in ml: 500 from
// negative (inspired) flow, 500 from the rest.
TEST(Waveform, BreathingMovesHalfALitreEachWay)
{
    for (std::uint8_t code : {9, 11, 27, 30}) {
        double in = 0, out = 0, prev = waveform(code, 0).value;
        for (int ms = 0; ms < 4000; ++ms) {
            const WaveSample w = waveform(code, ms / 1000.0);
            (w.value < 0 ? in : out) += std::abs(w.value) / 1000.0;
            // Where the flow crosses zero its sign can be mere rounding, so the phase is not
            // checked there.
            if (std::abs(w.value) > 1e-9) {
                EXPECT_EQ(w.inspiration, w.value < 0) << ms;
            }
            EXPECT_LT(std::abs(w.value - prev), 2) << ms;   // smooth at 1 kHz
            prev = w.value;
        }
        EXPECT_NEAR(in, 500, 5) << int(code);
        EXPECT_NEAR(out, 500, 5) << int(code);
    }
}

TEST(Waveform, TurbineVolumeIsTheIntegralOfItsFlow)
{
    double integral = 0, lowest = 0;
    for (int ms = 0; ms <= 4000; ++ms) {
        const double v = waveform(31, ms / 1000.0).value;
        EXPECT_NEAR(v, integral, 2.0) << ms;
        lowest = std::min(lowest, v);
        // Added after the comparison, so that the sum covers 0 to ms when v is checked; taking the
        // flow mid-step keeps its error small.
        integral += waveform(30, (ms + 0.5) / 1000.0).value / 1000.0;
    }
    EXPECT_NEAR(lowest, -500, 1);
    EXPECT_NEAR(waveform(31, 4.0).value, 0, 1e-6);
}

TEST(Waveform, GasesStayNearTheirPhysiologicalValues)
{
    double o2Min = 1e9, o2Max = -1e9, co2Min = 1e9, co2Max = -1e9;
    for (int ms = 0; ms < 8000; ++ms) {
        const double t = ms / 1000.0;
        const double o2 = waveform(13, t).value, co2 = waveform(12, t).value;
        o2Min = std::min(o2Min, o2);
        o2Max = std::max(o2Max, o2);
        co2Min = std::min(co2Min, co2);
        co2Max = std::max(co2Max, co2);
        // Only the last 99 ms of each 4 s breath, when expired gas has reached its end-tidal
        // level.
        if (!waveform(13, t).inspiration && ms % 4000 > 3900) {
            EXPECT_GT(co2, 450);   // end-tidal CO2 about 5 %
            EXPECT_LT(o2, 1700);   // end-tidal O2 about 16 %
        }
    }
    EXPECT_NEAR(o2Max, 2090, 2);     // 20.9 %
    EXPECT_GT(o2Min, 1550);
    EXPECT_NEAR(co2Min, 4, 2);       // 0.04 %
    EXPECT_LT(co2Max, 600);
    // Slow signals hold still.
    EXPECT_NEAR(waveform(3, 12.3).value, 10132, 3.1);
    EXPECT_NEAR(waveform(4, 40).value, 225, 2.1);
    EXPECT_NEAR(waveform(2, 5).value, 2, 1.1);
}

TEST(Waveform, GainsPerPhaseAndBaseLine)
{
    const WaveSample ins{-400, true}, exp{300, false};
    // Gains are in thousandths, inspiration first, then expiration: -400 * 2000 / 1000 = -800.
    EXPECT_EQ(deviceSample(ins, true, 2000, 1000, 0), -800);
    EXPECT_EQ(deviceSample(exp, true, 2000, 1000, 0), 300);
    // The base line is added after the gain: 300 * 500 / 1000 - 20 = 130; added before, it would
    // give 140.
    EXPECT_EQ(deviceSample(exp, true, 1000, 500, -20), 130);
    EXPECT_EQ(deviceSample(ins, false, 2000, 500, -20), -400);   // raw: neither gain nor base line
    // 30000 * 2 = 60000 exceeds 16 bits: the result stops at the limit instead of wrapping to a
    // negative value.
    EXPECT_EQ(deviceSample({30000, false}, true, 1000, 2000, 0), 32767);
    EXPECT_EQ(deviceSample({-30000, true}, true, 2000, 1000, 0), -32768);
}
