// The calibration library's handle on one attached device: its port and message layer,
// device parameters and modes, the calibration store and the calibration upload.
#pragma once

#include "brevan/brevan_api.h"
#include "platform/wintypes.h"

class CDevice;
class CDravo;
class CWnd;

// Port number of the USB link; any other number n is the serial port COMn.
constexpr int PORT_USB = 70;

// Flowmeter calibration.  Values read from missing keys are -1.
struct tagTURBINA
{
    int Type;
    int Step;
    int GainExp;
    int GainIns;
};

// Gas analyzer calibration of one gas.
struct tagGAS
{
    int Signal; // 13 O2, 12 CO2, 1 CH4, 2 CO; set by the read, not stored in the file
    int Gain;
    int Zero;
    int Delay;
    int Cylinder;
    int Air;
};

// Analyzer trimmer.
struct tagTRIM
{
    int Trimmer;
    int TrimmerZero;
};

// String ids of the library's profile files.
enum : UINT
{
    IDS_DEVICE_TEMPLATE = 108, // "Device.bld"
    IDS_DEVICE_FILE = 109,     // "Device.ini"
    IDS_DEFAULT_CAL = 110,     // "Default.bld": template and default calibration set
    IDS_PRIVATE_CAL = 111,     // "CalibPFT.ini": private calibration set
};

class BREVAN_API CTellanDevice
{
public:
    virtual ~CTellanDevice();
    CTellanDevice(const CTellanDevice&) = delete;
    CTellanDevice& operator=(const CTellanDevice&) = delete;

    virtual bool ExecuteTest(unsigned int test) = 0;
    virtual bool ExecControlPanel(CWnd* parent) = 0;
    virtual bool TransmitProgram() = 0;
    virtual bool ExecFlowmeterCalibration(unsigned int n) = 0;
    virtual bool SendTurbineParameters(unsigned short a, bool b) = 0;

    HWND GetMainWnd() const;
    // Opens the link on port `port` (70: USB, n: COMn); true when it is open on return.
    // A port that does not open leaves nothing behind and shows the port warning.
    bool OpenCommunicationPort(HWND owner, int port);
    void ClosePort();
    bool IsPortOpen() const;
    // Starts communication naming the device program file; resets the link when it fails.
    bool BeginCommunication(const wchar_t* program);
    bool EndTest();

    // Device parameters and modes.
    bool SendParameter(int code, unsigned short value);
    bool PeekParametro(int code, int& value);
    bool ModeChange(unsigned char mode, unsigned char sub);

    // Flowmeter calibrations of the default ("Default") and the private ("Private") set;
    // true when "Type" and "Step" were both present.
    bool GetDefaultCalTur(tagTURBINA& t);
    bool GetPrivateCalTur(tagTURBINA& t);
    bool GetDefaultCalTur18(tagTURBINA& t);
    bool GetPrivateCalTur18(tagTURBINA& t);
    bool GetDefaultCalVantix(tagTURBINA& t);
    bool GetPrivateCalVantix(tagTURBINA& t);
    bool GetDefaultCalPntX9(tagTURBINA& t);
    bool GetPrivateCalPntX9(tagTURBINA& t);
    // Stores type, step and the gains of the turbine signals 30 and 31 in the library's
    // default profile file (CalibPFT.ini); true when every write succeeded.
    bool WritePrivateCalTur(tagTURBINA& t);

    // Makes the private file `privateId` from its template `templateId` (string ids): copies
    // the template when the private file is missing, or when the template's rebuild flag
    // ("$FORCETOREBUILD" of "$INFO") is set, which is then cleared; where it cannot be cleared,
    // the copy notes which template it came from and that template does not replace it again.
    // -1: a name is missing or the template is missing; 1: the private file was rebuilt; 0 otherwise.
    static int MakePrivateFile(UINT templateId, UINT privateId);

protected:
    CTellanDevice();

    // Calibration store; `file` is IDS_DEFAULT_CAL or IDS_PRIVATE_CAL.
    bool _get_private_turbine_params(unsigned int file, tagTURBINA& t);
    bool _get_private_turbine18_params(unsigned int file, tagTURBINA& t);
    bool _get_private_vantix_params(unsigned int file, tagTURBINA& t);
    bool _get_private_pntX9_params(unsigned int file, tagTURBINA& t);
    bool _get_private_gas_O2_CO2_params(unsigned int file, tagGAS& g, bool ergo, bool o2);
    bool _get_private_gas_CO_CH4_params(unsigned int file, tagGAS& g, bool ch4);
    bool _get_private_trimmer_O2(unsigned int file, tagTRIM& t, bool ergo);
    bool _get_private_trimmer_CO2(unsigned int file, tagTRIM& t, bool ergo);
    bool _get_private_trimmer_CO(unsigned int file, tagTRIM& t);
    bool _get_private_trimmer_CH4(unsigned int file, tagTRIM& t);
    int _get_private_Analyzer_Pressure_ERGO(unsigned int file);
    int _get_private_Analyzer_Flow_ERGO(unsigned int file);
    int _get_private_Analyzer_Pressure_FRC(unsigned int file);
    int _get_private_Analyzer_Flow_FRC(unsigned int file);
    int _get_private_Analyzer_Pressure_DLCO(unsigned int file);
    int _get_private_Analyzer_Flow_DLCO(unsigned int file);
    int _get_private_DosimeterTime(unsigned int file);

    // Calibration upload: every parameter is written even after a failure; true when all
    // were accepted.  The flowmeter members replace zero gains by 1000 in the record.
    bool _send_turbine_params(tagTURBINA& t);
    bool _send_turbine18_params(tagTURBINA& t);
    bool _send_vantix_params(tagTURBINA& t);
    bool _send_pntX9_params(tagTURBINA& t);
    bool _send_gas_params(tagGAS& g);
    bool _send_trimmer_O2(tagTRIM& t);
    bool _send_trimmer_CO2(tagTRIM& t);
    bool _send_trimmer_CO(tagTRIM& t);
    bool _send_trimmer_CH4(tagTRIM& t);
    bool _send_syringe_params(int value);
    bool _send_fill_purge_time(int fill, int purge);
    bool _send_soglia_INEX(int value);
    bool _send_Analyzer_Pressure(int value);

    CDevice* m_pDevice;
    CDravo* m_pDravo;
    bool m_bUSB;
    HWND m_hMainWnd;
};
