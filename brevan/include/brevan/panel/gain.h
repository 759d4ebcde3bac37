// The gain dialog's logic below its widgets: which signals it offers, reading a signal's five
// processing parameters from the device and applying new ones to the device and CalibPFT.ini.
#pragma once

#include <vector>

#include "brevan/brevan_api.h"
#include "platform/wintypes.h"

class CDevice;
class CDravo;

// The five values of the dialog's edit fields.
struct GainValues
{
    int gainIns = 0;
    int gainExp = 0;
    int baseLine = 0;
    int average = 0;
    int delay = 0;
    bool operator==(const GainValues&) const = default;
};

// One entry of the signal combo box: its text and its item data.
struct GainSignal
{
    CString name;
    UINT code = 0;
};

// Whether the gain dialog offers the signal: all but 5, 6, 11, 25, 27 and 28 (9 is offered).
BREVAN_API bool IsGainSignal(UINT code);
// The combo box's entries: the offered signals of "Enabled signals", in file order.
BREVAN_API std::vector<GainSignal> GainSignalChoices();
// A base line word read from the device: above 50000 it is a negative base line.
BREVAN_API int BaseLineFromWord(int word);
// OnSelChangeSignal: the values read from the device in the order Gain Ins, Gain Exp, Base
// Line, Average, Delay; a value whose query fails stays 0.
BREVAN_API GainValues QueryGainValues(CDevice* port, CDravo* link, UINT code);
// OnApply: the five values to the device (their low 16 bits; failures ignored), then into the
// signal's section of CalibPFT.ini.  A code that CalibPFT.ini does not list is sent but not
// stored, so that no section without a name is written; false then.
BREVAN_API bool ApplyGainValues(CDevice* port, CDravo* link, UINT code, const GainValues& values);
