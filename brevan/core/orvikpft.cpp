// The PFT device: tests, program transmission, the stored calibration's uploads, dosimeter time.
#include "brevan/orvikpft.h"

#include "brevan/params.h"
#include "library.h"
#include "link/dravo.h"
#include "platform/ini.h"

using brevan::LibraryResources;

namespace {

// These ids repeat the ones used by the calibration reads and must keep the same numbers:
// SetPrivateDosimeterTime writes the very key that _get_private_DosimeterTime reads.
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
    // ClosePort deletes the port and message layer objects. The base destructor only clears the
    // window handle, so without this call they would outlive the device.
    ClosePort();
    m_hMainWnd = nullptr;
}

bool COrvikPFT::ExecuteTest(unsigned int test)
{
    LibraryResources scope;
    // IsPortOpen looks only at the port object, so the message layer pointer needs its own check.
    if (!IsPortOpen() || !m_pDravo) return false;
    const bool started = m_pDravo->ExecuteTest(m_pDevice, static_cast<unsigned short>(test));
    // Kept as a separate statement so that the mode change is sent even when the start failed;
    // success needs both.
    const bool mode = m_pDravo->ModeChange(m_pDevice, 0, 1);
    return started && mode;
}

bool COrvikPFT::TransmitProgram()
{
    LibraryResources scope;
    if (!IsPortOpen() || !m_pDravo) return false;
    return m_pDravo->TransmitProgram(m_pDevice, L"MICROPRO.PFN", m_hMainWnd, 9);
}

// Both arguments are ignored. The private file is read on each call and the record is sent even if
// the read was incomplete; _send_turbine_params then replaces gains of 0 by 1000.
bool COrvikPFT::SendTurbineParameters(unsigned short, bool)
{
    LibraryResources scope;
    tagTURBINA t{};
    GetPrivateCalTur(t);
    return _send_turbine_params(t);
}

// This upload writes the same type and step parameters as SendTurbineParameters, so whichever runs
// last sets them on the device.
bool COrvikPFT::SendTurbine18Parameters(unsigned short, bool)
{
    LibraryResources scope;
    tagTURBINA t{};
    GetPrivateCalTur18(t);
    return _send_turbine18_params(t);
}

// Type and step are read along with the gains, but _send_vantix_params sends only the gains.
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

// Every value is read and sent whatever failed before, and the result is true only if both gas
// records were complete and each write succeeded.
bool COrvikPFT::SendERGOCalibrationData()
{
    LibraryResources scope;
    // An absent pressure does not make the result false; it is sent as 65535.
    const int pressure = _get_private_Analyzer_Pressure_ERGO(IDS_PRIVATE_CAL);
    tagGAS o2{}, co2{};
    bool ok = _get_private_gas_O2_CO2_params(IDS_PRIVATE_CAL, o2, true, true);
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
    // ERGO and FRC share this one device parameter, so the later upload wins. PrepareControlPanel
    // sends FRC first, which leaves the ERGO pressure in place.
    ok = SendParameter(PAR_ANALYZER_PRESSURE_ERGO_FRC, static_cast<unsigned short>(pressure)) && ok;
    return ok;
}

bool COrvikPFT::SendDLCOCalibrationData()
{
    LibraryResources scope;
    const int pressure = _get_private_Analyzer_Pressure_DLCO(IDS_PRIVATE_CAL);
    tagGAS ch4{}, co{};
    bool ok = _get_private_gas_CO_CH4_params(IDS_PRIVATE_CAL, ch4, true);
    ok = _get_private_gas_CO_CH4_params(IDS_PRIVATE_CAL, co, false) && ok;
    ok = _send_gas_params(ch4) && ok;
    ok = _send_gas_params(co) && ok;
    // DLCO has a pressure parameter of its own, so the order relative to the ERGO and FRC uploads
    // does not matter for it.
    ok = SendParameter(PAR_ANALYZER_PRESSURE_DLCO, static_cast<unsigned short>(pressure)) && ok;
    return ok;
}

bool COrvikPFT::SendDosimeterTime()
{
    LibraryResources scope;
    return SendParameter(PAR_DOSIMETER_TIME, static_cast<unsigned short>(_get_private_DosimeterTime(IDS_PRIVATE_CAL)));
}

// Only stores the time in the private file; the device gets it with the next SendDosimeterTime.
// The outcome of the write is not reported.
void COrvikPFT::SetPrivateDosimeterTime(unsigned short ms)
{
    LibraryResources scope;
    CIni ini(brevan::LibFilePath(IDS_PRIVATE_CAL));
    ini.WriteProfileInt(IDS_SETTINGS, IDS_DOSIMETER_TIME, ms);
}

unsigned short COrvikPFT::GetPrivateDosimeterTime()
{
    LibraryResources scope;
    // Narrowed to 16 bits: a stored 70000 would come back as 4464.
    return static_cast<unsigned short>(_get_private_DosimeterTime(IDS_PRIVATE_CAL));
}

// The three outputs are set even when the result is false, with -1 for an absent key. True needs
// the complete gas and trimmer records, including fields not returned here, such as Delay and the
// trimmer's zero.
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

// Selector 1 is ERGO, 2 is FRC and 3 is DLCO. An absent value comes back as 65535, while an
// unknown selector gives 0.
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

bool COrvikPFT::PrepareControlPanel()
{
    LibraryResources scope;
    if (!IsPortOpen() || !m_pDravo) return false;
    // The uploads run even when the device did not answer the start.
    m_pDravo->BeginCommunication(m_pDevice, L"MICROPRO.PFN", m_hMainWnd, -1);
    // The order matters where uploads share a parameter: the second turbine upload overwrites type
    // and step, and ERGO overwrites the pressure sent by FRC.
    SendTurbineParameters(0, true);
    SendTurbine18Parameters(0, true);
    SendVantixParameters(0, true);
    SendPntX9Parameters(0, true);
    SendFRCCalibrationData();
    SendERGOCalibrationData();
    SendDLCOCalibrationData();
    SendDosimeterTime();
    SendParameter(PAR_OPERATING_SELECTION, 0);
    // The test starts last, after the parameters are written. Only its outcome is returned; failed
    // uploads above do not show in the result.
    return ExecuteTest(TEST_CONTROL_PANEL);
}
