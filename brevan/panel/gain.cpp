/*
 * Supplies the gain dialog's data: the signals it offers, their current values read from the
 * device, and the storing of changed values. Values go to and from the device as one parameter
 * word each, with codes from SignalParamCode, and ApplyGainValues also keeps them in the private
 * calibration file.
 */
#include "brevan/panel/gain.h"

#include "brevan/calibsignal.h"
#include "brevan/params.h"
#include "brevan/tellandevice.h"
#include "library.h"
#include "platform/ini.h"

using brevan::LibraryResources;

// Differs from IsPanelSignal in code 9, which is accepted here although the panel's list leaves it
// out.
bool IsGainSignal(UINT code)
{
    switch (code) {
    case 5: case 6: case 11: case 25: case 27: case 28: return false;
    default: return true;
    }
}

std::vector<GainSignal> GainSignalChoices()
{
    LibraryResources scope;
    CIni ini(brevan::LibFilePath(IDS_PRIVATE_CAL));
    CStringArray keys;
    ini.GetEntryNames(keys, IDS_ENABLED_SIGNALS);
    std::vector<GainSignal> out;
    for (const CString& key : keys) {
        CCalibSignal signal(IDS_ENABLED_SIGNALS, key.c_str(), ini);
        if (IsGainSignal(signal.GetCode())) out.push_back({signal.GetName(), signal.GetCode()});
    }
    return out;
}

// Words above 50000 stand for negative numbers: 65535 becomes -1 and 50001 becomes -15535, while
// 50000 stays as it is.
int BaseLineFromWord(int word)
{
    return word > 50000 ? word - 65536 : word;
}

GainValues QueryGainValues(CDevice* port, CDravo* link, UINT code)
{
    GainValues v;
    // For signal 12 this asks for code 12 x 64 + 11 = 779.
    QueryParamWord(port, link, SignalParamCode(code, SUBPAR_GAIN_INS), v.gainIns);
    QueryParamWord(port, link, SignalParamCode(code, SUBPAR_GAIN_EXP), v.gainExp);
    QueryParamWord(port, link, SignalParamCode(code, SUBPAR_ZERO), v.baseLine);
    QueryParamWord(port, link, SignalParamCode(code, SUBPAR_AVERAGE), v.average);
    QueryParamWord(port, link, SignalParamCode(code, SUBPAR_DELAY), v.delay);
    v.baseLine = BaseLineFromWord(v.baseLine);
    return v;
}

// The device is written even when the file does not list the signal. The result speaks for the
// file alone: false for an unlisted signal, otherwise what Save returns.
bool ApplyGainValues(CDevice* port, CDravo* link, UINT code, const GainValues& values)
{
    LibraryResources scope;
    CIni ini(brevan::LibFilePath(IDS_PRIVATE_CAL));
    CCalibSignal signal;
    const bool listed = signal.LoadByCode(code, ini);
    SendParamWord(port, link, SignalParamCode(code, SUBPAR_GAIN_INS), values.gainIns);
    SendParamWord(port, link, SignalParamCode(code, SUBPAR_GAIN_EXP), values.gainExp);
    SendParamWord(port, link, SignalParamCode(code, SUBPAR_ZERO), values.baseLine);
    SendParamWord(port, link, SignalParamCode(code, SUBPAR_AVERAGE), values.average);
    SendParamWord(port, link, SignalParamCode(code, SUBPAR_DELAY), values.delay);
    if (!listed) return false;
    signal.SetGainIns(values.gainIns);
    signal.SetGainExp(values.gainExp);
    signal.SetBaseLine(values.baseLine);
    signal.SetAverage(values.average);
    signal.SetDelay(values.delay);
    return signal.Save(ini);
}
