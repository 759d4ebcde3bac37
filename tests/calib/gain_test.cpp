// Gains and signal values through CCalib1632 against the simulated device: cBxbModifyGain,
// cBxbGetSignalValue and cBxbGetPrivateGainExp.
#include <cmath>

#include "brevan/params.h"
#include "calib_fixture.h"
#include "devsim/simulator.h"
#include "platform/ini.h"

namespace tellan::test {
namespace {

using devsim::ParamWrite;
using Writes = std::vector<ParamWrite>;

constexpr std::uint16_t kCo2GainExp = SignalParamCode(12, 12);   // 780
constexpr std::uint16_t kCo2GainIns = SignalParamCode(12, 11);   // 779

class Gains : public CalibFixture
{
protected:
    void SetUp() override
    {
        CalibFixture::SetUp();
        ASSERT_TRUE(m_calib.cBxbBeginCalibration(m_host.h(), 3, false, 0, false));
        m_sim.setParam(2063, 1000);
        m_sim.setParam(2064, 2000);
        m_sim.setParam(kCo2GainExp, 1000);
        m_sim.setParam(kCo2GainIns, 2000);
        m_sim.clearCommands();
    }
    void TearDown() override
    {
        m_calib.cBxbStopCalibration(m_host.h());
        CalibFixture::TearDown();
    }

    // Whether the commands end with the mode change (5, 0).
    bool endsWithModeChange50() const
    {
        const auto c = m_sim.commands();
        return !c.empty() && std::string(c.back().kindName()) == "ModeChange" && c.back().payload == std::vector<std::uint8_t>{5, 0};
    }
    bool anyModeChange() const
    {
        for (const auto& c : m_sim.commands())
            if (std::string(c.kindName()) == "ModeChange") return true;
        return false;
    }

    HostWindow m_host;
    CCalib1632 m_calib;
};

TEST_F(Gains, ModifyGainScalesTheGainsOfASignal)
{
    struct Case
    {
        int signal;
        double exp, ins;
        std::uint16_t before;   // every gain's value on the device first
        bool result;
        Writes writes;
        bool modeChange;
    };
    const Case cases[] = {
        {12, 0.0, 1.1, 1000, false, {}, false},                                   // no expiration factor: nothing at all
        {30, 1.1, 0.0, 1000, true, {{2063, 1100}}, true},                         // turbine: 2063 only
        {31, 1.1, 0.0, 1000, true, {{2063, 1100}}, true},                         // the other turbine signal alike
        {30, 1.1, 0.5, 1000, true, {{2063, 1100}, {2064, 500}}, true},            // both factors
        {12, 1.5, 2.0, 1000, true, {{kCo2GainExp, 1500}, {kCo2GainIns, 2000}}, true},   // sub-parameters 12 and 11
        {30, 1.5, 0.0, 1003, true, {{2063, 1505}}, true},                         // 1504.5 rounds away from zero
        {30, 0.9995, 0.0, 1001, true, {{2063, 1000}}, true},                      // 1000.4995 rounds down
        {2048, 2.0, 0.0, 100, true, {{2048, 200}}, true},                         // a code from 2048 is its own parameter
        {30, 70.0, 1.1, 1000, false, {}, false},                                  // 70000 does not fit a word: nothing written
        {30, -1.0, 0.0, 1000, false, {}, false},                                  // nor does a negative gain
        {30, 1.1, 70.0, 1000, false, {{2063, 1100}}, true},                       // the first change stands and is taken
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.signal) + " " + std::to_string(c.exp) + " " + std::to_string(c.ins));
        for (std::uint16_t code : {std::uint16_t(2063), std::uint16_t(2064), kCo2GainExp, kCo2GainIns, std::uint16_t(2048)})
            m_sim.setParam(code, c.before);
        m_sim.clearCommands();
        EXPECT_EQ(m_calib.cBxbModifyGain(c.signal, c.exp, c.ins), c.result);
        EXPECT_EQ(m_sim.paramWrites(), c.writes);
        EXPECT_EQ(endsWithModeChange50(), c.modeChange);
        if (!c.modeChange) {
            EXPECT_FALSE(anyModeChange());
        }
    }
}

TEST_F(Gains, AFailedExpirationReadStopsTheInspirationStep)
{
    devsim::Faults f;
    f.unansweredQuery = 2063;
    m_sim.setFaults(f);
    EXPECT_FALSE(m_calib.cBxbModifyGain(30, 1.1, 1.1));
    m_sim.clearFaults();
    EXPECT_TRUE(m_sim.paramWrites().empty());
    EXPECT_FALSE(anyModeChange());
    // Nothing about 2064 was asked either.
    for (const auto& c : m_sim.commands()) EXPECT_NE(c.code, 2064) << c.kindName();
}

TEST_F(Gains, AFailedInspirationReadKeepsTheFirstChangeAndReportsFailure)
{
    devsim::Faults f;
    f.unansweredQuery = 2064;
    m_sim.setFaults(f);
    EXPECT_FALSE(m_calib.cBxbModifyGain(30, 1.1, 1.1));
    m_sim.clearFaults();
    EXPECT_EQ(m_sim.paramWrites(), (Writes{{2063, 1100}}));
    EXPECT_TRUE(endsWithModeChange50());
}

TEST_F(Gains, WithoutAnOpenPortNothingIsAsked)
{
    ASSERT_TRUE(m_calib.cBxbStopCalibration(m_host.h()));
    m_sim.clearCommands();
    EXPECT_FALSE(m_calib.cBxbModifyGain(30, 1.1, 1.1));
    double values[2] = {7.0, 8.0};
    const unsigned short params[2] = {2063, 2064}, signals[2] = {30, 31};
    EXPECT_EQ(m_calib.cBxbGetSignalValue(params, signals, values, 2), 0);
    EXPECT_EQ(values[0], 7.0);
    EXPECT_EQ(values[1], 8.0);
    EXPECT_TRUE(m_sim.commands().empty());
}

TEST_F(Gains, SignalValuesAreCalibratedByTheirSignalsFactor)
{
    // A signal with an empty Factor counts it as 1.
    m_profile.program().write("CalibPFT.ini", m_profile.program().read("CalibPFT.ini") + "\n[Plain]\nCode=40\nFactor=\n");
    {
        CIni ini(m_profile.program().file("CalibPFT.ini"));
        ini.WriteProfileStringW(L"Enabled signals", L"Plain", L"1");
    }
    m_sim.setParam(2063, 1012);
    m_sim.setParam(0x801, 250);
    m_sim.setParam(845, 2090);
    m_sim.setParam(100, 65535);
    const unsigned short params[] = {2063, 0x801, 845, 100};
    const unsigned short signals[] = {30, 0xFFFF, 13, 40};   // Factor 0.001, none, 0.01, empty
    double values[4] = {-1, -1, -1, -1};
    EXPECT_EQ(m_calib.cBxbGetSignalValue(params, signals, values, 4), 4);
    EXPECT_DOUBLE_EQ(values[0], 1.012);
    EXPECT_DOUBLE_EQ(values[1], 250.0);
    EXPECT_DOUBLE_EQ(values[2], 20.9);
    EXPECT_DOUBLE_EQ(values[3], 65535.0);   // a word, never negative
    std::vector<std::uint16_t> asked;
    for (const auto& c : m_sim.commands()) asked.push_back(c.code);
    EXPECT_EQ(asked, (std::vector<std::uint16_t>{2063, 0x801, 845, 100}));

    // A read that fails leaves its entry as it was and is not counted; the others go on.
    devsim::Faults f;
    f.unansweredQuery = 0x801;
    m_sim.setFaults(f);
    double again[4] = {-1, -1, -1, -1};
    EXPECT_EQ(m_calib.cBxbGetSignalValue(params, signals, again, 4), 3);
    m_sim.clearFaults();
    EXPECT_DOUBLE_EQ(again[0], 1.012);
    EXPECT_EQ(again[1], -1.0);
    EXPECT_DOUBLE_EQ(again[2], 20.9);
    EXPECT_EQ(m_calib.cBxbGetSignalValue(params, signals, again, 0), 0);
    EXPECT_EQ(m_calib.cBxbGetSignalValue(nullptr, signals, again, 4), 0);
}

TEST_F(Gains, PrivateGainsForExpirationOfConfiguredSignals)
{
    struct Case
    {
        std::vector<unsigned short> signals;
        int count;
        int result;
        std::vector<double> gains;   // after, from 0.5 each
    };
    const Case cases[] = {
        {{500, 501, 502}, 3, 3, {0.5, 0.5, 0.5}},      // none found: the count, gains untouched
        {{30, 501, 12}, 3, 3, {1012, 0.5, 1000}},
        {{30, 31, 12}, 2, 2, {1012, 1012, 0.5}},        // only the first `count`
        {{30, 31, 12}, 0, 0, {0.5, 0.5, 0.5}},
        {{30, 31, 12}, -4, 0, {0.5, 0.5, 0.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        std::vector<double> gains(3, 0.5);
        EXPECT_EQ(m_calib.cBxbGetPrivateGainExp(c.signals.data(), gains.data(), c.count), c.result);
        EXPECT_EQ(gains, c.gains);
    }
    EXPECT_TRUE(m_sim.commands().empty());   // read from CalibPFT.ini, not the device
}

} // namespace
} // namespace tellan::test
