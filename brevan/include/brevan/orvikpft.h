// The lung-function (PFT) device.
#pragma once

#include "brevan/tellandevice.h"

class BREVAN_API COrvikPFT : public CTellanDevice
{
public:
    COrvikPFT();
    ~COrvikPFT() override;

    // Starts device test `test`; the mode change (0, 1) follows also when the start failed.
    bool ExecuteTest(unsigned int test) override;
    // Begins communication, uploads the stored calibration, starts test 0 and runs the
    // control panel on this device's link; closes the port when the panel ends.
    // This and ExecFlowmeterCalibration are defined with the dialogs they run; a build without
    // the user interface runs the device side only and returns false.
    bool ExecControlPanel(CWnd* parent) override;
    bool TransmitProgram() override;
    // Starts the flowmeter calibration test and shows its dialog; closes the port afterwards.
    bool ExecFlowmeterCalibration(unsigned int n) override;
    // Each sends the private set's calibration of one flowmeter; the arguments are not used.
    bool SendTurbineParameters(unsigned short a, bool b) override;
    bool SendTurbine18Parameters(unsigned short a, bool b);
    bool SendVantixParameters(unsigned short a, bool b);
    bool SendPntX9Parameters(unsigned short a, bool b);

    bool SendERGOCalibrationData();
    bool SendFRCCalibrationData();
    bool SendDLCOCalibrationData();
    bool SendDosimeterTime();
    void SetPrivateDosimeterTime(unsigned short ms);
    unsigned short GetPrivateDosimeterTime();
    // O2 gain, zero and trimmer of the private set, ERGO (true) or FRC (false); true when
    // every key was present.
    bool GetO2Parameters(int& gain, int& zero, int& trimmer, bool ergo);
    // Analyzer pressure of the private set: 1 ERGO, 2 FRC, 3 DLCO; 0 for any other value.
    unsigned short GetAnalyzerPressure(int which);

    // What the control panel's start does before its dialog: begins communication, uploads
    // the eight calibrations in order, writes operating selection 0 and starts test 0.
    // False when the port is not open or the test did not start.
    bool PrepareControlPanel();
    // The same in steps, for a caller that shows progress between them: their number, the name
    // of step i for the user, and step i alone.  The last step starts test 0 and gives the
    // result; the others give whether the port is open.
    static int PrepareStepCount();
    static const wchar_t* PrepareStepName(int step);
    bool PrepareStep(int step);
    // From any thread: closes the link under a step in progress, so that its waits end at once
    // and every later call fails.  The caller then closes the port.
    void InterruptLink();
};
