// The PFT device: tests, program transmission, the stored calibration's uploads, dosimeter time.
#include "brevan/orvikpft.h"

#include <iterator>

#include "brevan/params.h"
#include "library.h"
#include "link/device.h"
#include "link/dravo.h"
#include "platform/ini.h"

using brevan::LibraryResources;

namespace {

enum : UINT
{
    IDS_SETTINGS = 178,
    IDS_DOSIMETER_TIME = 179,
};

constexpr unsigned short TEST_CONTROL_PANEL = 0;

} // namespace

COrvikPFT::COrvikPFT() = default;

COrvikPFT::~COrvikPFT()
{
    ClosePort();
    m_hMainWnd = nullptr;
}

// Both the port and the link object must be there, otherwise nothing is sent. The test number is
// cut to 16 bits, so 65540 would start test 4. RunFlowmeterCalibration and the last PrepareStep
// both start their tests through here.
bool COrvikPFT::ExecuteTest(unsigned int test)
{
    LibraryResources scope;
    if (!IsPortOpen() || !m_pDravo) return false;
    const bool started = m_pDravo->ExecuteTest(m_pDevice, static_cast<unsigned short>(test));
    // Sent even when the test did not start; keeping the two results apart stops a failed start
    // from skipping the mode change.
    const bool mode = m_pDravo->ModeChange(m_pDevice, 0, 1);
    return started && mode;
}

bool COrvikPFT::TransmitProgram()
{
    LibraryResources scope;
    if (!IsPortOpen() || !m_pDravo) return false;
    return m_pDravo->TransmitProgram(m_pDevice, L"MICROPRO.PFN", m_hMainWnd, 9);
}

// Both arguments are ignored: the values come from the private calibration, and the result is that
// of the upload alone. The Turbine 18, Vantix and PNT X9 variants below work the same way.
bool COrvikPFT::SendTurbineParameters(unsigned short, bool)
{
    LibraryResources scope;
    tagTURBINA t{};
    GetPrivateCalTur(t);
    return _send_turbine_params(t);
}

bool COrvikPFT::SendTurbine18Parameters(unsigned short, bool)
{
    LibraryResources scope;
    tagTURBINA t{};
    GetPrivateCalTur18(t);
    return _send_turbine18_params(t);
}

bool COrvikPFT::SendVantixParameters(unsigned short, bool)
{
    LibraryResources scope;
    tagTURBINA t{};
    GetPrivateCalVantix(t);
    return _send_vantix_params(t);
}

bool COrvikPFT::SendPntX9Parameters(unsigned short, bool)
{
    LibraryResources scope;
    tagTURBINA t{};
    GetPrivateCalPntX9(t);
    return _send_pntX9_params(t);
}

// Everything is read before the first value is sent. A failed read or send does not stop the rest,
// but makes the final result false.
bool COrvikPFT::SendERGOCalibrationData()
{
    LibraryResources scope;
    const int pressure = _get_private_Analyzer_Pressure_ERGO(IDS_PRIVATE_CAL);
    tagGAS o2{}, co2{};
    bool ok = _get_private_gas_O2_CO2_params(IDS_PRIVATE_CAL, o2, true, true);
    // The call stands left of "&& ok" so that it runs whatever came before; "ok && call" would
    // skip it after the first failure. The last flag picks the gas: true for O2, false for CO2.
    ok = _get_private_gas_O2_CO2_params(IDS_PRIVATE_CAL, co2, true, false) && ok;
    ok = _send_gas_params(o2) && ok;
    ok = _send_gas_params(co2) && ok;
    ok = SendParameter(PAR_ANALYZER_PRESSURE_ERGO_FRC, static_cast<unsigned short>(pressure)) && ok;
    return ok;
}

bool COrvikPFT::SendFRCCalibrationData()
{
    LibraryResources scope;
    const int pressure = _get_private_Analyzer_Pressure_FRC(IDS_PRIVATE_CAL);
    tagGAS o2{}, co2{};
    bool ok = _get_private_gas_O2_CO2_params(IDS_PRIVATE_CAL, o2, false, true);
    ok = _get_private_gas_O2_CO2_params(IDS_PRIVATE_CAL, co2, false, false) && ok;
    ok = _send_gas_params(o2) && ok;
    ok = _send_gas_params(co2) && ok;
    // The same device parameter carries the ERGO pressure, so whichever of the two uploads runs
    // later has the last word.
    ok = SendParameter(PAR_ANALYZER_PRESSURE_ERGO_FRC, static_cast<unsigned short>(pressure)) && ok;
    return ok;
}

bool COrvikPFT::SendDLCOCalibrationData()
{
    LibraryResources scope;
    const int pressure = _get_private_Analyzer_Pressure_DLCO(IDS_PRIVATE_CAL);
    tagGAS ch4{}, co{};
    // Here the last flag is true for CH4 and false for CO.
    bool ok = _get_private_gas_CO_CH4_params(IDS_PRIVATE_CAL, ch4, true);
    ok = _get_private_gas_CO_CH4_params(IDS_PRIVATE_CAL, co, false) && ok;
    ok = _send_gas_params(ch4) && ok;
    ok = _send_gas_params(co) && ok;
    ok = SendParameter(PAR_ANALYZER_PRESSURE_DLCO, static_cast<unsigned short>(pressure)) && ok;
    return ok;
}

bool COrvikPFT::SendDosimeterTime()
{
    LibraryResources scope;
    return SendParameter(PAR_DOSIMETER_TIME, static_cast<unsigned short>(_get_private_DosimeterTime(IDS_PRIVATE_CAL)));
}

// Changes the stored setting only; the device gets a value when SendDosimeterTime runs.
void COrvikPFT::SetPrivateDosimeterTime(unsigned short ms)
{
    LibraryResources scope;
    CIni ini(brevan::LibFilePath(IDS_PRIVATE_CAL));
    ini.WriteProfileInt(IDS_SETTINGS, IDS_DOSIMETER_TIME, ms);
}

unsigned short COrvikPFT::GetPrivateDosimeterTime()
{
    LibraryResources scope;
    return static_cast<unsigned short>(_get_private_DosimeterTime(IDS_PRIVATE_CAL));
}

// The three outputs are overwritten even when a read fails, so they count only when the result is
// true.
bool COrvikPFT::GetO2Parameters(int& gain, int& zero, int& trimmer, bool ergo)
{
    LibraryResources scope;
    tagGAS o2{};
    tagTRIM trim{};
    const bool gas = _get_private_gas_O2_CO2_params(IDS_PRIVATE_CAL, o2, ergo, true);
    const bool trimmed = _get_private_trimmer_O2(IDS_PRIVATE_CAL, trim, ergo);
    gain = o2.Gain;
    zero = o2.Zero;
    trimmer = trim.Trimmer;
    return gas && trimmed;
}

// 1 is ERGO, 2 is FRC and 3 is DLCO. Any other number gives 0, which a caller cannot tell from a
// stored 0.
unsigned short COrvikPFT::GetAnalyzerPressure(int which)
{
    LibraryResources scope;
    switch (which) {
    case 1: return static_cast<unsigned short>(_get_private_Analyzer_Pressure_ERGO(IDS_PRIVATE_CAL));
    case 2: return static_cast<unsigned short>(_get_private_Analyzer_Pressure_FRC(IDS_PRIVATE_CAL));
    case 3: return static_cast<unsigned short>(_get_private_Analyzer_Pressure_DLCO(IDS_PRIVATE_CAL));
    default: return 0;
    }
}

namespace {

// The steps of the control panel's start, in order.
const wchar_t* const kPrepareSteps[] = {
    L"Starting communication",
    L"Sending the turbine calibration",
    L"Sending the turbine 18 calibration",
    L"Sending the Vantix calibration",
    L"Sending the PNT X9 calibration",
    L"Sending the FRC gas calibration",
    L"Sending the ERGO gas calibration",
    L"Sending the DLCO gas calibration",
    L"Sending the dosimeter time",
    L"Selecting the operation",
    L"Starting the control panel test",
};
// Taken from the table, now 11, so valid steps are 0 to 10. The names match PrepareStep's cases by
// position: a step added or moved in one must be changed in the other.
constexpr int kPrepareStepCount = int(std::size(kPrepareSteps));

} // namespace

// Steps 0 to 9 run with their results dropped; only step 10, the test start, decides the answer.
bool COrvikPFT::PrepareControlPanel()
{
    LibraryResources scope;
    if (!IsPortOpen() || !m_pDravo) return false;
    for (int step = 0; step + 1 < kPrepareStepCount; ++step) PrepareStep(step);
    return PrepareStep(kPrepareStepCount - 1);
}

int COrvikPFT::PrepareStepCount()
{
    return kPrepareStepCount;
}

// A step outside the table gives an empty text, never null.
const wchar_t* COrvikPFT::PrepareStepName(int step)
{
    return step >= 0 && step < kPrepareStepCount ? kPrepareSteps[step] : L"";
}

// For steps 0 to 9 true means that the step was carried out, not that the device accepted it. The
// port is checked anew each time, as a caller may run the steps singly.
bool COrvikPFT::PrepareStep(int step)
{
    LibraryResources scope;
    if (!IsPortOpen() || !m_pDravo) return false;
    switch (step) {
    // The uploads run even when the device did not answer the start.
    case 0: m_pDravo->BeginCommunication(m_pDevice, L"MICROPRO.PFN", m_hMainWnd, -1); break;
    case 1: SendTurbineParameters(0, true); break;
    case 2: SendTurbine18Parameters(0, true); break;
    case 3: SendVantixParameters(0, true); break;
    case 4: SendPntX9Parameters(0, true); break;
    case 5: SendFRCCalibrationData(); break;
    // Kept after the FRC step, so the ERGO analyzer pressure is the one left in the shared
    // parameter.
    case 6: SendERGOCalibrationData(); break;
    case 7: SendDLCOCalibrationData(); break;
    case 8: SendDosimeterTime(); break;
    case 9: SendParameter(PAR_OPERATING_SELECTION, 0); break;
    case 10: return ExecuteTest(TEST_CONTROL_PANEL);
    default: return false;
    }
    return true;
}

// Closes just the channel below the device. The device and link pointers stay set and ClosePort is
// not called, so the normal closing is still due afterwards. Without a device or channel nothing
// happens.
void COrvikPFT::InterruptLink()
{
    if (!m_pDevice) return;
    if (const auto channel = m_pDevice->Channel()) channel->close();
}
