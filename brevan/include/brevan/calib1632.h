// The calibration library's interface for host programs: a host begins a calibration on one of
// its windows with a port number, receives the library's calibration menu in that window,
// forwards the menu's commands, reads signal values and gains, changes gains, uploads the
// turbine calibration and stops the calibration.  docs/calibration-interface.md describes it
// for integrators.
//
// A host window is a window of the dialog layer (platform/ui/wnd.h): a host's own widget made
// one with CWnd::Attach, whose HWND is that CWnd's m_hWnd.  Everything runs on the
// user-interface thread: a working member called from another thread does nothing and answers
// false (or 0).  While the calibration's control panel runs the device is the panel's: the
// members that talk to the device answer false (or 0) meanwhile.  Each working member makes the library's own resources current for
// its duration.  Members marked "fixed answer" do no work: they change nothing and write
// nothing through their pointer arguments.
#pragma once

#include <cstddef>

#include "brevan/brevan_api.h"
#include "platform/gdi/gdidefs.h"
#include "platform/wintypes.h"

class COrvikPFT;

// The host's calibration data record; the library never reads or writes it.
struct _tagCalibData;

// Command ids of the calibration menu (menu resource 7001).
enum : unsigned int
{
    IDR_CALIBRATION_MENU = 7001,
    ID_CALIB_CONTROL_PANEL = 32774,   // "&Calibration" / "Control &Panel"
    ID_CALIB_RESULTS = 32776,         // "&File" / "Results"
    ID_CALIB_HELP = 32777,            // "&Help"
    ID_CALIB_EXIT = 32778,            // "&File" / "&Exit"
};

class BREVAN_API CCalib1632
{
public:
    // Creates the PFT device, which makes the private calibration file from its template.
    CCalib1632();
    // Destroys the device, which closes the port.  A calibration still running gives the host
    // window its previous menu back.
    virtual ~CCalib1632();
    CCalib1632(const CCalib1632&) = delete;
    CCalib1632& operator=(const CCalib1632&) = delete;

    // Begins a calibration on `window` with port `port` (70: USB, n: COMn): true at once when
    // this window calibrates already, false when another one does (or for a null window).
    // Otherwise opens the port (the window disabled meanwhile) and, when it opened, puts the
    // calibration menu on the window, remembering the menu it had; the result of the open.
    // A port that does not open shows the port warning and leaves the library idle.  Called
    // again while the port is being opened (from a host timer inside the port warning), it
    // begins nothing and answers false.  The last three arguments are not used.
    bool cBxbBeginCalibration(HWND window, int port, bool a = false, unsigned int b = 0, bool c = false);
    // Ends the calibration of `window`: ends the device test and closes the port, gives the
    // window its previous menu back and destroys the calibration menu; the library is idle
    // again.  False when this window does not calibrate, while its begin is still opening the
    // port, or while the calibration's control panel runs (the panel reads the port until it
    // closes).
    bool cBxbStopCalibration(HWND window);
    // True when `window` calibrates.
    bool cBxbInCalibration(HWND window) const;
    // True while a calibration runs on any window.
    bool cBxbIsCalibrationBusy() const;
    // A command of the calibration menu, while the menu's submenus are disabled:
    // ID_CALIB_CONTROL_PANEL runs the control panel on the calibration's port and gives its
    // result (1 or 0; 0 while a panel of this calibration runs already); ID_CALIB_EXIT stops the calibration and gives 0; any other command gives 0.
    long cBxbCalibrationCmd(unsigned int command);
    // Brings the calibrating window forward (or the dialog it shows); false when idle.
    bool cBxbActivateApp();

    // The device's communication start, naming the device program file of cBxbMicroproName.
    bool cBxbBeginCommunication();
    // The same as cBxbBeginCommunication; the arguments are not used.
    bool cBxbSendParameters(HWND window, unsigned short a);
    // Characters that cBxbMicroproName(wchar_t*) writes, its terminating null included.
    static constexpr std::size_t MICROPRO_NAME_SIZE = 15;
    // Copies "micropro32.bit" into `buffer`, which must hold MICROPRO_NAME_SIZE characters;
    // returns `buffer`.  Prefer the overload with the buffer's size.
    const wchar_t* cBxbMicroproName(wchar_t* buffer);
    // The same into a buffer of `size` characters; null (and an empty text when size > 0)
    // when the name does not fit.
    const wchar_t* cBxbMicroproName(wchar_t* buffer, std::size_t size);
    // Uploads the private turbine calibration; false without a device or when a write failed.
    bool cBxbSendTurbineParameters(unsigned short a, bool b);

    // Reads the parameters params[0..count-1]; a value whose signal signalCodes[i] is configured in
    // CalibPFT.ini is calibrated by the signal's "Factor", else the raw reading.  Stores each
    // value read in values[i] and returns how many were read; entries whose read failed keep
    // their value.
    int cBxbGetSignalValue(const unsigned short* params, const unsigned short* signalCodes, double* values, int count);
    // Stores the "Gain Exp" of each configured signal signalCodes[i] in gains[i] (others are left
    // as they are); returns count when it is positive, else 0.
    int cBxbGetPrivateGainExp(const unsigned short* signalCodes, double* gains, int count);
    // Multiplies the device's gain for expiration of `signal` by `factorExp` and then, when that
    // succeeded, its gain for inspiration by `factorIns` (a factor of 0 leaves a gain alone;
    // the turbine signals 30 and 31 use parameters 2063 and 2064, the others their
    // sub-parameters 12 and 11); after a change, mode change (5, 0).  False when the
    // expiration factor is 0, a read, a write or the mode change failed, or a new gain would
    // not fit the device's 16-bit word (0 to 65535; then nothing is written for it).
    bool cBxbModifyGain(int signal, double factorExp, double factorIns);

    // Fixed answers.
    bool cBxbPrintReport(HDC a, HDC b, const CRect* rect);                        // true
    bool cBxbPrintCalReport(unsigned int a, HDC b, HDC c, const CRect* rect);     // true
    HBITMAP cBxbLoadBitmap();                                                     // null
    bool cBxbIsValidConfig(HWND window);                                          // true
    bool cBxbForceSetConfig(HWND window);                                         // true
    bool cBxbSetSolvar();                                                         // true
    double cBxbSet_O2Pct_FRCCylinder(double pct);                                 // 0.0
    bool cBxbGetDatiCalibrazione(_tagCalibData* data);                            // true
    int cBxbRpt_ColCount();                                                       // 1
    bool cBxbRpt_ColName(unsigned short a, unsigned int b, wchar_t* name);        // true
    long cBxbRpt_DateTime(unsigned short a);                                      // 1
    bool cBxbRpt_ColValue(unsigned short a, unsigned int b, double* value);       // true
    bool cBxbCalibrationUnattended(HWND window, unsigned int a, int b, bool c);   // true
    bool cBxbAirCalibration(HWND window, int a, bool b);                          // true
    bool cBxbHwCalibration(HWND window, int a, bool b);                           // true
    bool cBxbAirCalibrationInTest(HWND window);                                   // true
    bool cBxbHasAirValve();                                                       // true
    bool cBxbSendPFTMicroParameters(HWND window, unsigned short a, int b);        // true
    bool cBxbValvCalibAria();                                                     // true

protected:
    // Takes `device` (made with new, by the caller's module) as its own device: a host or a test
    // that runs a device of its own kind.  Destroyed by the destructor.
    explicit CCalib1632(COrvikPFT* device);

private:
    // Opens the calibration's port again when it is closed (the control panel closes it).
    bool keepPortOpen();

    HWND m_hOwner;
    bool m_bBegun;
    COrvikPFT* m_pDevice;
    int m_nPort;   // the port the calibration began on
    bool m_bOpening = false;   // a begin or a command is opening the port (its warning may show)
};
