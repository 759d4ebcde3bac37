// Calibration uploads and signal parameters, checked against the simulated device's log.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "brevan/calibsignal.h"
#include "brevan/params.h"
#include "link/dravo.h"
#include "link/records.h"
#include "link_fixture.h"

using namespace tellan::test;
namespace proto = tellan::link::proto;

namespace {

// Adds nothing to the base fixture, which supplies the simulated device, the opened link and the
// list of parameter writes that the tests compare.
class UploadTest : public LinkFixture
{
};

// The shipped private set's gas uploads.
const Writes kFrc = {{843, 1000}, {844, 1000}, {845, 0}, {842, 650}, {849, 10000}, {850, 2093},
                     {779, 1000}, {780, 1000}, {781, 0}, {778, 600}, {785, 500},   {786, 4},
                     {2089, 1013}};
// A code is the signal times 64 plus an offset: 13 * 64 + 11 = 843. The gain goes out twice, at
// offsets 11 and 12, then zero (13), delay (10), cylinder (17) and air (18). Only the O2 cylinder
// value, 1600 against 10000, differs from the FRC list.
const Writes kErgo = {{843, 1000}, {844, 1000}, {845, 0}, {842, 650}, {849, 1600}, {850, 2093},
                      {779, 1000}, {780, 1000}, {781, 0}, {778, 600}, {785, 500},  {786, 4},
                      {2089, 1013}};
// Signal 1 (CH4) starts at 64 + 11 = 75 and signal 2 (CO) at 128 + 11 = 139. The analyzer pressure
// has code 2088 here and not the 2089 of the other two.
const Writes kDlco = {{75, 1000},  {76, 1000},  {77, 0},  {74, 700},  {81, 30},  {82, 0},
                      {139, 1000}, {140, 1000}, {141, 0}, {138, 700}, {145, 30}, {146, 0},
                      {2088, 1013}};

// Joins the lists in the order given; the comparisons depend on that order, so nothing is sorted
// or merged.
Writes concat(std::initializer_list<Writes> parts)
{
    Writes out;
    for (const Writes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Every write of the control panel's start on the shipped private set, in order.
Writes panelStart()
{
    // Both turbines write their type and step to 2061 and 2062, so the later one wins: the device
    // is left with 2 and 1850. Swapping the two uploads would change that state even though the
    // same writes are sent.
    return concat({
        {{2061, 1}, {2062, 2380}, {2063, 1012}, {2064, 996}},   // turbine
        {{2061, 2}, {2062, 1850}, {2065, 1005}, {2066, 1003}},  // turbine 18
        {{2067, 1000}, {2068, 1000}},                           // Vantix
        {{2138, 1000}, {2139, 1000}},                           // PNT X9
        kFrc,
        kErgo,
        kDlco,
        {{2131, 600}},                                          // dosimeter time
        {{2114, 0}},                                            // operating selection
    });
}

// The log is compared as a whole list, so an extra, missing or swapped write fails as well as a
// wrong value.
TEST_F(UploadTest, EachMemberWritesItsCodesInOrder)
{
    struct Case
    {
        const char* name;
        std::function<bool(TestDevice&)> run;
        Writes expected;
    };
    // Values go out as their low 16 bits: -3 becomes 65533, -1 becomes 65535 and 70000 becomes
    // 4464. Vantix and PNT X9 send their gains but neither type nor step. For signal 2048 no
    // offset is added, so all six writes carry the code 2048 itself.
    const Case cases[] = {
        {"turbine", [](TestDevice& d) { tagTURBINA t{1, 2380, 1012, 996}; return d._send_turbine_params(t); },
         {{2061, 1}, {2062, 2380}, {2063, 1012}, {2064, 996}}},
        {"turbine18", [](TestDevice& d) { tagTURBINA t{2, 1850, 1005, 1003}; return d._send_turbine18_params(t); },
         {{2061, 2}, {2062, 1850}, {2065, 1005}, {2066, 1003}}},
        {"vantix", [](TestDevice& d) { tagTURBINA t{3, 1, 1100, 900}; return d._send_vantix_params(t); },
         {{2067, 1100}, {2068, 900}}},
        {"pntX9", [](TestDevice& d) { tagTURBINA t{4, 1, 1200, 800}; return d._send_pntX9_params(t); },
         {{2138, 1200}, {2139, 800}}},
        {"gas O2", [](TestDevice& d) { tagGAS g{13, 1010, 5, 650, 1600, 2093}; return d._send_gas_params(g); },
         {{843, 1010}, {844, 1010}, {845, 5}, {842, 650}, {849, 1600}, {850, 2093}}},
        {"gas CO2", [](TestDevice& d) { tagGAS g{12, 990, -3, 600, 500, 4}; return d._send_gas_params(g); },
         {{779, 990}, {780, 990}, {781, 65533}, {778, 600}, {785, 500}, {786, 4}}},
        {"gas missing", [](TestDevice& d) { tagGAS g{2, -1, -1, -1, -1, -1}; return d._send_gas_params(g); },
         {{139, 65535}, {140, 65535}, {141, 65535}, {138, 65535}, {145, 65535}, {146, 65535}}},
        {"gas 2048", [](TestDevice& d) { tagGAS g{2048, 1, 2, 3, 4, 5}; return d._send_gas_params(g); },
         {{2048, 1}, {2048, 1}, {2048, 2}, {2048, 3}, {2048, 4}, {2048, 5}}},
        {"trimmer O2", [](TestDevice& d) { tagTRIM t{256, 128}; return d._send_trimmer_O2(t); }, {{2103, 256}, {2104, 128}}},
        {"trimmer CO2", [](TestDevice& d) { tagTRIM t{255, 127}; return d._send_trimmer_CO2(t); }, {{2105, 255}, {2106, 127}}},
        {"trimmer CO", [](TestDevice& d) { tagTRIM t{254, 126}; return d._send_trimmer_CO(t); }, {{2079, 254}, {2081, 126}}},
        {"trimmer CH4", [](TestDevice& d) { tagTRIM t{253, 125}; return d._send_trimmer_CH4(t); }, {{2080, 253}, {2082, 125}}},
        {"syringe", [](TestDevice& d) { return d._send_syringe_params(3000); }, {{2073, 3000}}},
        {"fill purge", [](TestDevice& d) { return d._send_fill_purge_time(40, 70000); }, {{2097, 40}, {2098, 70000 - 65536}}},
        {"soglia", [](TestDevice& d) { return d._send_soglia_INEX(12); }, {{2094, 12}}},
        {"pressure", [](TestDevice& d) { return d._send_Analyzer_Pressure(-1); }, {{2095, 65535}}},
        {"dosimeter", [](TestDevice& d) { return d.SendDosimeterTime(); }, {{2131, 600}}},
    };
    TestDevice device;
    open(device);
    for (const Case& c : cases) {
        // The log grows across calls, so it is emptied for each case; otherwise the list would
        // also hold the writes of the case before.
        m_sim.clearCommands();
        EXPECT_TRUE(c.run(device)) << c.name;
        EXPECT_EQ(writes(), c.expected) << c.name << ": " << describe(writes());
    }
}

// Each flowmeter's upload sends its own section's type and step and its own signal's gains.
TEST_F(UploadTest, FlowmeterUploadsSendTheirOwnStoredCalibration)
{
    // Written before the device exists. The constructor keeps a private file it finds, so these
    // values are the ones uploaded and not the shipped ones.
    write("CalibPFT.ini",
          "[Enabled signals]\na=1\nb=1\nc=1\nd=1\n"
          "[a]\nCode=30\nGain Exp=301\nGain Ins=302\n"
          "[b]\nCode=27\nGain Exp=271\nGain Ins=272\n"
          "[c]\nCode=9\nGain Exp=91\nGain Ins=92\n"
          "[d]\nCode=11\nGain Exp=111\nGain Ins=112\n"
          "[Turbine calibration results]\nType=1\nStep=10\n"
          "[Turbine 18 calibration results]\nType=2\nStep=20\n"
          "[Vantix calibration results]\nType=3\nStep=30\n"
          "[Pnt X9 calibration results]\nType=4\nStep=40\n");
    struct Case
    {
        const char* name;
        // The four uploads share this signature, so one loop can call them through a pointer to
        // member.
        bool (TestDevice::*send)(unsigned short, bool);
        Writes expected;
    };
    const Case cases[] = {
        {"turbine", &TestDevice::SendTurbineParameters, {{2061, 1}, {2062, 10}, {2063, 301}, {2064, 302}}},
        {"turbine 18", &TestDevice::SendTurbine18Parameters, {{2061, 2}, {2062, 20}, {2065, 271}, {2066, 272}}},
        {"Vantix", &TestDevice::SendVantixParameters, {{2067, 91}, {2068, 92}}},
        {"PNT X9", &TestDevice::SendPntX9Parameters, {{2138, 111}, {2139, 112}}},
    };
    TestDevice device;
    open(device);
    for (const Case& c : cases) {
        m_sim.clearCommands();
        // Neither 7 nor false turns up in the expected writes: what is sent comes from the private
        // file.
        EXPECT_TRUE((device.*c.send)(7, false)) << c.name;
        EXPECT_EQ(writes(), c.expected) << c.name << ": " << describe(writes());
    }
}

// One device stays open while the file changes under it, so the time must be read from the file at
// each upload and not kept from an earlier one.
TEST_F(UploadTest, DosimeterTimeUploadIsThePrivateSets)
{
    struct Case
    {
        const char* privateSet;
        std::uint16_t sent;
    };
    // A parameter holds 16 bits: 60000 goes out whole, while 70000 leaves 70000 - 65536 = 4464. A
    // time outside its section counts as missing.
    const Case cases[] = {
        {"[Settings]\nDosimeterTime=1234\n", 1234},
        {"[Settings]\nDosimeterTime=60000\n", 60000},
        {"[Settings]\nDosimeterTime=70000\n", 70000 - 65536}, // its low 16 bits
        {"[Other]\nDosimeterTime=1234\n", 600},               // missing: 600
    };
    TestDevice device;
    open(device);
    for (const Case& c : cases) {
        write("CalibPFT.ini", c.privateSet);
        m_sim.clearCommands();
        EXPECT_TRUE(device.SendDosimeterTime()) << c.privateSet;
        EXPECT_EQ(writes(), (Writes{{2131, c.sent}})) << c.privateSet << describe(writes());
    }
}

// A gain of 0 would wipe out the signal, so it goes out as 1000, and the caller's record is
// changed to match what was sent.
TEST_F(UploadTest, ZeroGainsAreSentAsNeutralAndKeptInTheRecord)
{
    TestDevice device;
    open(device);
    tagTURBINA t{0, 0, 0, 0};
    EXPECT_TRUE(device._send_turbine_params(t));
    EXPECT_EQ(t.GainExp, 1000);
    EXPECT_EQ(t.GainIns, 1000);
    // The replacement is for gains alone; a type or step of 0 is sent as it is.
    EXPECT_EQ(t.Type, 0);
    // Each gain is looked at by itself: the 0 becomes 1000 while the 950 next to it stays.
    tagTURBINA v{0, 0, 0, 950};
    EXPECT_TRUE(device._send_vantix_params(v));
    EXPECT_EQ(v.GainExp, 1000);
    EXPECT_EQ(v.GainIns, 950);
    // 1 is the smallest gain above the replaced value and must go out unchanged.
    tagTURBINA p{0, 0, 1, 0};
    EXPECT_TRUE(device._send_pntX9_params(p));
    tagTURBINA t18{0, 0, 0, 0};
    EXPECT_TRUE(device._send_turbine18_params(t18));
    // The log is not cleared between the four uploads, so this one list also checks their order.
    EXPECT_EQ(writes(), (Writes{{2061, 0}, {2062, 0}, {2063, 1000}, {2064, 1000}, {2067, 1000}, {2068, 950},
                                {2138, 1}, {2139, 1000}, {2061, 0}, {2062, 0}, {2065, 1000}, {2066, 1000}}));
}

TEST_F(UploadTest, WritesAfterAFailedWriteAreStillSent)
{
    TestDevice device;
    open(device);
    // The simulated device still logs a request it does not answer, so the writes can be checked
    // although each of them fails for the sender.
    m_sim.setFaults({.noAnswer = true});
    tagTRIM t{300, 100};
    // The trimmer zero must follow although the first write failed; the failure shows in the
    // result alone.
    EXPECT_FALSE(device._send_trimmer_O2(t));
    EXPECT_EQ(writes(), (Writes{{2103, 300}, {2104, 100}}));
}

TEST_F(UploadTest, ARefusedWriteAmongOthersFailsTheMemberAndTheRestStillGo)
{
    TestDevice device;
    open(device);
    // Signal 33's cylinder value lands on 2129, a parameter the device only lets read: the fifth
    // write is refused, the sixth one is accepted.
    ASSERT_EQ(SignalParamCode(33, SUBPAR_CYLINDER), tellan::records::kConnectorVersionCode);
    // 33 * 64 + 17 = 2129 is where the value 4 goes, and the 5 goes to 2130. The refusal thus
    // falls in the middle, and a member that returned just the last write's result would wrongly
    // report success.
    tagGAS g{33, 1, 2, 3, 4, 5};
    EXPECT_FALSE(device._send_gas_params(g));
    // The log holds requests and not accepted values, so the refused write is in it too.
    EXPECT_EQ(writes(), (Writes{{2123, 1}, {2124, 1}, {2125, 2}, {2122, 3}, {2129, 4}, {2130, 5}}))
        << describe(writes());
    EXPECT_EQ(m_sim.param(2130), 5);
}

// ERGO and FRC write to the same codes, so the log is emptied in between to tell which upload sent
// what.
TEST_F(UploadTest, GasUploadsOfTheShippedSet)
{
    TestDevice device;
    open(device);
    EXPECT_TRUE(device.SendERGOCalibrationData());
    EXPECT_EQ(writes(), kErgo) << describe(writes());
    m_sim.clearCommands();
    EXPECT_TRUE(device.SendFRCCalibrationData());
    EXPECT_EQ(writes(), kFrc) << describe(writes());
    m_sim.clearCommands();
    EXPECT_TRUE(device.SendDLCOCalibrationData());
    EXPECT_EQ(writes(), kDlco) << describe(writes());
}

// Missing values are not held back: each reads as -1 and goes out as 65535, the pressure included.
// The false result is the caller's only sign that the device now holds such values.
TEST_F(UploadTest, GasUploadsWithoutTheirSectionSendMissingValuesAndFail)
{
    eraseSection("CalibPFT.ini", L"ERGO gas calibration results");
    eraseSection("CalibPFT.ini", L"FRC gas calibration results");
    eraseSection("CalibPFT.ini", L"DLCO gas calibration results");
    const Writes missing = {{843, 65535}, {844, 65535}, {845, 65535}, {842, 65535}, {849, 65535}, {850, 65535},
                            {779, 65535}, {780, 65535}, {781, 65535}, {778, 65535}, {785, 65535}, {786, 65535},
                            {2089, 65535}};
    TestDevice device;
    open(device);
    EXPECT_FALSE(device.SendERGOCalibrationData());
    EXPECT_EQ(writes(), missing) << describe(writes());
    m_sim.clearCommands();
    EXPECT_FALSE(device.SendFRCCalibrationData());
    EXPECT_EQ(writes(), missing) << describe(writes());
    m_sim.clearCommands();
    EXPECT_FALSE(device.SendDLCOCalibrationData());
    Writes dlco;
    // Keeps the codes and order of the shipped list and replaces the values, as a missing section
    // changes what is sent but not where.
    for (const auto& w : kDlco) dlco.push_back({w.code, 65535});
    EXPECT_EQ(writes(), dlco) << describe(writes());
}

TEST_F(UploadTest, AnalyzerPressureAndFlowmeterTypeDoNotCountForTheResult)
{
    {
        // The block ends this object before the device reads the same file.
        CIni ini(file("CalibPFT.ini"));
        // Zero is kept; only a missing key fails the read.
        ASSERT_TRUE(ini.WriteProfileStringW(L"DLCO gas calibration results", L"PA DLCO", L"x"));
    }
    eraseSection("CalibPFT.ini", L"Turbine calibration results");
    TestDevice device;
    open(device);
    // The analyzer pressure does not count for the result.
    EXPECT_TRUE(device.SendDLCOCalibrationData());
    // The text "x" is no number, so the pressure counts as missing and goes out as 65535, yet the
    // upload reports success.
    EXPECT_EQ(writes().back(), (ParamWrite{2088, 65535}));
    m_sim.clearCommands();
    // The flowmeter sends report only the writes; the missing type and step go out as 65535.
    EXPECT_TRUE(device.SendTurbineParameters(0, true));
    // The gains are still the shipped ones because they come from the signal's section, which was
    // not erased.
    EXPECT_EQ(writes(), (Writes{{2061, 65535}, {2062, 65535}, {2063, 1012}, {2064, 996}}));
}

TEST_F(UploadTest, ControlPanelStartUploadsTheStoredCalibrationInOrder)
{
    TestDevice device;
    open(device);
    // Starts from a value other than 0, so the 0 checked at the end must have been written by the
    // start.
    m_sim.setParam(PAR_OPERATING_SELECTION, 4);
    ASSERT_TRUE(device.PrepareControlPanel());

    const auto commands = m_sim.commands();
    // Ends the test here if the log is too short; the index two from the end would otherwise run
    // below zero.
    ASSERT_GE(commands.size(), 3u);
    EXPECT_EQ(commands.front().kind, std::uint8_t(proto::Request::Begin));
    EXPECT_EQ(m_sim.programFileName(), "MICROPRO.PFN");
    EXPECT_EQ(m_sim.beginMode(), -1);
    const auto& start = commands[commands.size() - 2];
    EXPECT_EQ(start.kind, std::uint8_t(proto::Request::StartTest));
    EXPECT_EQ(commands.back().kind, std::uint8_t(proto::Request::ModeChange));
    // Everything between the first request and the last two must be a parameter write. The bound
    // is written as i + 2 because the size is unsigned and a subtraction could wrap.
    for (size_t i = 1; i + 2 < commands.size(); ++i) EXPECT_TRUE(commands[i].isParamWrite) << i;

    EXPECT_EQ(writes(), panelStart()) << describe(writes());
    EXPECT_EQ(m_sim.param(PAR_OPERATING_SELECTION), 0);
    // Test number 0 is a running test here, which the optional keeps apart from no test at all.
    EXPECT_EQ(m_sim.runningTest(), std::optional<std::uint16_t>(0));
    EXPECT_EQ(m_sim.mode(), 0);
    EXPECT_EQ(m_sim.subMode(), 1);
}

// No step may depend on the one before it: a failed request makes the final result false but does
// not cut the sequence short.
TEST_F(UploadTest, ControlPanelStartOnASilentDeviceStillSendsEverythingAndFails)
{
    TestDevice device;
    open(device);
    device.link()->SetTimeout(20); // every request times out: keep the wait short
    m_sim.setFaults({.noAnswer = true});
    EXPECT_FALSE(device.PrepareControlPanel());
    // The communication start failed: no reset, the uploads and the test start follow anyway,
    // and the mode change after the failed start too.
    std::vector<std::uint8_t> k = kinds();
    ASSERT_GE(k.size(), 3u);
    EXPECT_EQ(k.front(), std::uint8_t(proto::Request::Begin));
    EXPECT_EQ(k[k.size() - 2], std::uint8_t(proto::Request::StartTest));
    EXPECT_EQ(k.back(), std::uint8_t(proto::Request::ModeChange));
    EXPECT_EQ(std::count(k.begin(), k.end(), std::uint8_t(proto::Request::HardReset)), 0);
    // The same list as for a device that answers, so failures neither drop nor repeat a write.
    EXPECT_EQ(writes(), panelStart()) << describe(writes());
    // The port stays open after the failure, so closing it is left to the caller.
    EXPECT_TRUE(device.IsPortOpen());
}

TEST_F(UploadTest, SignalParametersOfEveryConfiguredSignalExceptFiveSixAndTwentyFive)
{
    // Being enabled does not matter for the upload: e and f are set to 0 and are still sent, while
    // a and d are set to 1 and are skipped for their codes 5 and 6.
    write("CalibPFT.ini",
          "[Enabled signals]\na=1\nb=1\nc=0\nd=1\ne=0\nf=0\n"
          "[a]\nCode=5\nGain Exp=1\n"
          "[b]\nCode=13\nGain Exp=1100\nGain Ins=900\nBase Line=-20\nAverage=4\nDelay=2\n"
          "[c]\nCode=25\n"
          "[d]\nCode=6\n"
          "[e]\nCode=2048\nGain Exp=7\nGain Ins=6\nBase Line=5\nAverage=4\nDelay=3\n"
          "[f]\nCode=30\nGain Exp=1012\nGain Ins=996\n");
    TestDevice device;
    open(device);
    SendSignalParameters(device.link(), device.port());
    // For signal 13 the base is 832: inspiration gain at 11, expiration gain at 12, base line at
    // 13, average at 9 and delay at 10. The base line of -20 goes out as 0xFFEC. Keys left out of
    // [f] are sent as 0, and the five writes for 2048 share one code.
    EXPECT_EQ(writes(), (Writes{{843, 900}, {844, 1100}, {845, 0xFFEC}, {841, 4}, {842, 2},
                                {2048, 6}, {2048, 7}, {2048, 5}, {2048, 4}, {2048, 3},
                                {1931, 996}, {1932, 1012}, {1933, 0}, {1929, 0}, {1930, 0}}))
        << describe(writes());
}

TEST_F(UploadTest, SignalParametersOfTheShippedSet)
{
    TestDevice device;
    open(device);
    SendSignalParameters(device.link(), device.port());
    const Writes w = writes();
    // Stops the test before the fixed indexes below if the list has another length; 25 signals
    // with five values each make 125 writes.
    ASSERT_EQ(w.size(), 25u * 5u); // 28 configured signals, less 5, 6 and 25
    // Mouth pressure (code 0) comes first, the turbine's gains are its calibration.
    EXPECT_EQ(w[0], (ParamWrite{11, 1000}));
    // Index 3 is the fourth of the five values, the average, at offset 9; signal 0 adds nothing to
    // it.
    EXPECT_EQ(w[3], (ParamWrite{9, 2}));
    CIni ini(file("CalibPFT.ini"));
    CCalibSignal turbine;
    ASSERT_TRUE(turbine.LoadByCode(SIGNAL_TURBINE, ini));
    // The expected gains are loaded from the private file, so this check still holds if the
    // shipped turbine calibration changes.
    EXPECT_EQ(m_sim.param(SignalParamCode(SIGNAL_TURBINE, SUBPAR_GAIN_EXP)), turbine.GetGainExp());
    EXPECT_EQ(m_sim.param(SignalParamCode(SIGNAL_TURBINE, SUBPAR_GAIN_INS)), turbine.GetGainIns());
    // Whole division by 64 gives back the signal: 843 / 64 = 13, whatever the offset.
    for (const auto& p : w) {
        EXPECT_NE(p.code / 64, 5) << p.code;
        EXPECT_NE(p.code / 64, 6) << p.code;
        EXPECT_NE(p.code / 64, 25) << p.code;
    }
}

// Success is reported even though no write is answered, unlike the uploads above, so callers
// cannot use this result to find a broken link.
TEST_F(UploadTest, SendToDeviceIgnoresFailuresAndSendsAllFive)
{
    TestDevice device;
    open(device);
    m_sim.setFaults({.noAnswer = true});
    // A new record has both gains at 1000 and the rest at 0, which is why only the base line needs
    // setting here.
    CCalibSignal s;
    s.SetBaseLine(-20);
    // The target signal is the last argument: the record was not loaded from a file, and the codes
    // below follow from the 13 passed in.
    EXPECT_TRUE(s.SendToDevice(device.port(), device.link(), 13));
    EXPECT_EQ(writes(), (Writes{{843, 1000}, {844, 1000}, {845, 0xFFEC}, {841, 0}, {842, 0}}));
}

} // namespace
