// CCalib1632: calibrations on a host program's window.
#include "brevan/calib1632.h"

#include <QCoreApplication>
#include <QThread>
#include <cwchar>

#include "brevan/calibsignal.h"
#include "brevan/orvikpft.h"
#include "brevan/panel/controlpanel.h"
#include "brevan/params.h"
#include "calibmenu.h"
#include "library.h"
#include "platform/ini.h"
#include "platform/textutil.h"
#include "platform/ui/hostwnd.h"

using brevan::CalibMenuLock;
using brevan::LibraryResources;

namespace {

constexpr wchar_t kMicroproName[] = L"micropro32.bit";
static_assert(sizeof kMicroproName / sizeof kMicroproName[0] == CCalib1632::MICROPRO_NAME_SIZE);

// The host's windows and the library's dialogs live on the user-interface thread, and the device
// object is not shared between threads: a working member called from any other thread does
// nothing.  Without an application every thread is the user-interface thread.
bool onUiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

// The device answers this calibration's requests: called on the user-interface thread, and no
// control panel of its own runs on the link (a host timer inside the panel's modal loop would
// mix its requests into the panel's, or into those of the panel's start on its worker thread).
bool deviceFree(const COrvikPFT* device)
{
    return onUiThread() && !IsControlPanelRunning(device);
}

void enableWindow(HWND window, bool enable)
{
    if (CWnd* w = CWnd::FromHandle(window)) w->EnableWindow(enable);
}

// Reads parameter `code`, multiplies it by `factor`, rounded to a whole number, and writes it
// back.  The result is the read's or the write's; `changed` is set by a write that succeeded.
bool scaleParameter(COrvikPFT& device, int code, double factor, bool& changed)
{
    int reading = 0;
    if (!device.PeekParametro(code, reading)) return false;
    const double scaled = utlRound(reading * factor, 0);
    // A gain outside the device's 16-bit word would go out as its low bits, a gain unrelated
    // to the one asked for: nothing is written.
    if (!(scaled >= 0.0 && scaled <= 65535.0)) return false;
    if (!device.SendParameter(code, static_cast<unsigned short>(scaled))) return false;
    changed = true;
    return true;
}

} // namespace

CCalib1632::CCalib1632() : CCalib1632(nullptr) {}

CCalib1632::CCalib1632(COrvikPFT* device) : m_hOwner(nullptr), m_bBegun(false), m_pDevice(nullptr), m_nPort(0)
{
    LibraryResources scope;
    m_pDevice = device ? device : new COrvikPFT;
}

CCalib1632::~CCalib1632()
{
    LibraryResources scope;
    // The host window's menu comes back; the calibration menu would otherwise stay on it with
    // nobody to serve its commands.
    if (m_hOwner) brevan::RestoreHostMenu(m_hOwner);
    delete m_pDevice;
    m_pDevice = nullptr;
    m_hOwner = nullptr;
}

bool CCalib1632::cBxbBeginCalibration(HWND window, int port, bool, unsigned int, bool)
{
    if (!onUiThread()) return false;
    LibraryResources scope;
    // The port warning of a failing open is modal: a host timer inside it that begins again
    // must not be told that a calibration runs which is about to be given up.
    if (m_bOpening) return false;
    if (m_hOwner && m_hOwner == window) return true;
    // A null window could never be stopped, and would hold the port open for good.
    if (m_hOwner || !window || !m_pDevice) return false;

    CCurs busy;
    COrvikPFT::MakePrivateFile(IDS_DEFAULT_CAL, IDS_PRIVATE_CAL);
    COrvikPFT::MakePrivateFile(IDS_DEVICE_TEMPLATE, IDS_DEVICE_FILE);

    m_hOwner = window;
    m_bBegun = true;
    m_nPort = port;
    enableWindow(window, false);

    bool open;
    {
        CalibMenuLock lock;
        m_bOpening = true;
        open = m_pDevice->OpenCommunicationPort(window, port);
        m_bOpening = false;
        enableWindow(window, true);
        if (open) brevan::ShowCalibMenu(window);
    }
    if (!open) {
        // Released, so that a later begin really opens the port.
        m_hOwner = nullptr;
        m_bBegun = false;
    }
    return open;
}

bool CCalib1632::cBxbStopCalibration(HWND window)
{
    if (!onUiThread()) return false;
    LibraryResources scope;
    if (!cBxbInCalibration(window) || m_bOpening) return false;
    // The running panel reads the port's link until it closes: the calibration stays.
    if (IsControlPanelRunning(m_pDevice)) return false;
    if (m_pDevice && m_pDevice->IsPortOpen()) {
        m_pDevice->EndTest();
        m_pDevice->ClosePort();
    }
    brevan::RestoreHostMenu(m_hOwner);
    // Released, so that a later begin (on this window or another) starts afresh.
    m_hOwner = nullptr;
    m_bBegun = false;
    return true;
}

bool CCalib1632::cBxbInCalibration(HWND window) const
{
    return m_hOwner && m_hOwner == window;
}

bool CCalib1632::cBxbIsCalibrationBusy() const
{
    return m_hOwner != nullptr;
}

bool CCalib1632::keepPortOpen()
{
    if (!m_pDevice || !m_hOwner) return false;
    if (m_pDevice->IsPortOpen()) return true;
    // Its port warning is modal as the begin's is: no command nests in it.
    m_bOpening = true;
    const bool open = m_pDevice->OpenCommunicationPort(m_hOwner, m_nPort);
    m_bOpening = false;
    return open;
}

long CCalib1632::cBxbCalibrationCmd(unsigned int command)
{
    if (!onUiThread()) return 0;
    LibraryResources scope;
    // No command while the begin is opening the port: its warning's open would be nested in
    // the one that is failing.
    if (m_bOpening) return 0;
    CalibMenuLock lock;
    switch (command) {
    case ID_CALIB_CONTROL_PANEL: {
        if (!m_pDevice || IsControlPanelRunning(m_pDevice)) return 0;
        // The panel closes the port when it ends; the calibration keeps its link while it runs.
        if (m_hOwner && !keepPortOpen()) return 0;
        const bool ran = m_pDevice->ExecControlPanel(nullptr);
        if (m_hOwner) keepPortOpen();
        return ran ? 1 : 0;
    }
    case ID_CALIB_EXIT:
        cBxbStopCalibration(m_hOwner);
        return 0;
    default:
        return 0;
    }
}

bool CCalib1632::cBxbActivateApp()
{
    if (!onUiThread()) return false;
    LibraryResources scope;
    if (!m_hOwner) return false;
    const HWND popup = GetLastActivePopup(m_hOwner);
    BringWindowToTop(m_hOwner);
    if (popup == m_hOwner) {
        if (CWnd* owner = CWnd::FromHandle(m_hOwner); owner && owner->IsIconic()) owner->ShowWindow(SW_RESTORE);   // shown normal again
    } else if (popup) {
        BringWindowToTop(popup);
    }
    return true;
}

bool CCalib1632::cBxbBeginCommunication()
{
    if (!deviceFree(m_pDevice)) return false;
    LibraryResources scope;
    if (!m_pDevice) return false;
    wchar_t name[MICROPRO_NAME_SIZE];
    return m_pDevice->BeginCommunication(cBxbMicroproName(name, MICROPRO_NAME_SIZE));
}

bool CCalib1632::cBxbSendParameters(HWND, unsigned short)
{
    return cBxbBeginCommunication();
}

const wchar_t* CCalib1632::cBxbMicroproName(wchar_t* buffer)
{
    return cBxbMicroproName(buffer, MICROPRO_NAME_SIZE);
}

const wchar_t* CCalib1632::cBxbMicroproName(wchar_t* buffer, std::size_t size)
{
    if (!buffer) return nullptr;
    if (size < MICROPRO_NAME_SIZE) {
        if (size > 0) buffer[0] = L'\0';
        return nullptr;
    }
    std::wmemcpy(buffer, kMicroproName, MICROPRO_NAME_SIZE);
    return buffer;
}

bool CCalib1632::cBxbSendTurbineParameters(unsigned short a, bool b)
{
    if (!deviceFree(m_pDevice)) return false;
    LibraryResources scope;
    return m_pDevice && m_pDevice->SendTurbineParameters(a, b);
}

int CCalib1632::cBxbGetSignalValue(const unsigned short* params, const unsigned short* signalCodes, double* values, int count)
{
    if (!deviceFree(m_pDevice)) return 0;
    LibraryResources scope;
    if (!m_pDevice || !params || !signalCodes || !values) return 0;
    CIni ini;   // CalibPFT.ini
    int stored = 0;
    for (int i = 0; i < count; ++i) {
        int reading = 0;
        if (!m_pDevice->PeekParametro(params[i], reading)) continue;
        double value = reading;
        CCalibSignal signal;
        if (signal.LoadByCode(signalCodes[i], ini)) {
            signal.SetRawValue(reading);
            value = signal.GetValue(false);
        }
        values[i] = value;
        ++stored;
    }
    return stored;
}

int CCalib1632::cBxbGetPrivateGainExp(const unsigned short* signalCodes, double* gains, int count)
{
    if (!onUiThread()) return 0;
    LibraryResources scope;
    if (count <= 0) return 0;
    if (!signalCodes || !gains) return count;
    CIni ini;
    for (int i = 0; i < count; ++i) {
        CCalibSignal signal;
        if (signal.LoadByCode(signalCodes[i], ini)) gains[i] = signal.GetGainExp();
    }
    return count;
}

bool CCalib1632::cBxbModifyGain(int signal, double factorExp, double factorIns)
{
    if (!deviceFree(m_pDevice)) return false;
    LibraryResources scope;
    if (!m_pDevice) return false;
    // A signal without parameter codes of its own (below 0, above a 16-bit code, or whose
    // sub-parameters pass 65535) would wrap onto another signal's gain: nothing is sent.
    if (signal < 0 || signal > 0xFFFF || (signal < int(PAR_FIRST_DIRECT) && signal * 64 + 63 > 0xFFFF)) return false;
    const bool turbine = signal == int(SIGNAL_TURBINE) || signal == int(SIGNAL_TURBINE_VOLUME);
    const auto sub = [&](unsigned int n) { return int(SignalParamCode(static_cast<unsigned int>(signal), n)); };
    bool result = false;
    bool changed = false;
    if (factorExp != 0.0) {
        result = scaleParameter(*m_pDevice, turbine ? PAR_TURBINE_GAIN_EXP : sub(SUBPAR_GAIN_EXP), factorExp, changed);
        if (result && factorIns != 0.0)
            result = scaleParameter(*m_pDevice, turbine ? PAR_TURBINE_GAIN_INS : sub(SUBPAR_GAIN_INS), factorIns, changed);
    }
    // The device takes a changed gain with the mode change.  A failed step stays a failure: a
    // gain for inspiration that could not be changed is not reported as done.
    if (changed) result = m_pDevice->ModeChange(5, 0) && result;
    return result;
}

// ---- fixed answers

bool CCalib1632::cBxbPrintReport(HDC, HDC, const CRect*) { return true; }
bool CCalib1632::cBxbPrintCalReport(unsigned int, HDC, HDC, const CRect*) { return true; }
HBITMAP CCalib1632::cBxbLoadBitmap() { return nullptr; }
bool CCalib1632::cBxbIsValidConfig(HWND) { return true; }
bool CCalib1632::cBxbForceSetConfig(HWND) { return true; }
bool CCalib1632::cBxbSetSolvar() { return true; }
double CCalib1632::cBxbSet_O2Pct_FRCCylinder(double) { return 0.0; }
bool CCalib1632::cBxbGetDatiCalibrazione(_tagCalibData*) { return true; }
int CCalib1632::cBxbRpt_ColCount() { return 1; }
bool CCalib1632::cBxbRpt_ColName(unsigned short, unsigned int, wchar_t*) { return true; }
long CCalib1632::cBxbRpt_DateTime(unsigned short) { return 1; }
bool CCalib1632::cBxbRpt_ColValue(unsigned short, unsigned int, double*) { return true; }
bool CCalib1632::cBxbCalibrationUnattended(HWND, unsigned int, int, bool) { return true; }
bool CCalib1632::cBxbAirCalibration(HWND, int, bool) { return true; }
bool CCalib1632::cBxbHwCalibration(HWND, int, bool) { return true; }
bool CCalib1632::cBxbAirCalibrationInTest(HWND) { return true; }
bool CCalib1632::cBxbHasAirValve() { return true; }
bool CCalib1632::cBxbSendPFTMicroParameters(HWND, unsigned short, int) { return true; }
bool CCalib1632::cBxbValvCalibAria() { return true; }
