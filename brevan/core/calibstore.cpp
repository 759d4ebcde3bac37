// Calibration store: flowmeter, gas, trimmer, analyzer and dosimeter values of the default
// set (Default.bld) and the private set (CalibPFT.ini).
#include "brevan/tellandevice.h"

#include "brevan/calibsignal.h"
#include "brevan/params.h"
#include "library.h"
#include "platform/ini.h"

using brevan::LibraryResources;

namespace {

// These are string-table ids, not values: each is resolved to the text of a section or key name.
// The numbers must therefore match the library's string table, and a LibraryResources scope must
// be alive wherever they are used for a read or write.
enum : UINT
{
    IDS_TURBINE = 125,
    IDS_TYPE = 127,
    IDS_STEP = 128,
    IDS_ERGO = 129,
    IDS_FRC = 130,
    IDS_DLCO = 131,
    // Each gas owns five consecutive ids, and readGas reaches the last four by adding 1 to 4. O2
    // takes 132 to 136, CO2 137 to 141, CH4 142 to 146 and CO 147 to 151, so an id inserted into a
    // block would shift the keys after it.
    IDS_O2_DELAY = 132,   // then Cylinder, Air, Gain, Zero
    IDS_CO2_DELAY = 137,
    IDS_CH4_DELAY = 142,
    IDS_CO_DELAY = 147,
    IDS_O2_TRIMMER = 163,
    IDS_CO2_TRIMMER = 164,
    IDS_CO_TRIMMER = 165,
    IDS_CH4_TRIMMER = 166,
    IDS_O2_TRIMMER_ZERO = 167,
    IDS_CO2_TRIMMER_ZERO = 168,
    IDS_CO_TRIMMER_ZERO = 169,
    IDS_CH4_TRIMMER_ZERO = 170,
    // One key name serves both the ERGO and the FRC section; the section passed with it decides
    // which test's value is read.
    IDS_PA_ERGO_FRC = 172,
    IDS_FA_ERGO_FRC = 173,
    IDS_PA_DLCO = 174,
    IDS_FA_DLCO = 175,
    IDS_SETTINGS = 178,
    IDS_DOSIMETER_TIME = 179,
    IDS_TURBINE18 = 180,
    IDS_VANTIX = 181,
    IDS_PNTX9 = 182,
};

// Used as the default of the profile reads, so a key stored as -1 cannot be told from an absent
// one.
constexpr int kMissing = -1;

// Flowmeter calibration: type and step of its section, gains of its signal.  True when type
// and step were both present; the gains stay 0 when the signal is not configured.
bool readFlowmeter(UINT file, UINT section, UINT signalCode, tagTURBINA& t)
{
    // Kept alive to the end of the function because the section and key ids below resolve through
    // it. LibFilePath reads the library's table directly and does not depend on it.
    LibraryResources scope;
    // Cleared first so that a reused record does not keep old gains when the signal look-up below
    // fails.
    t = {};
    CIni ini(brevan::LibFilePath(file));
    t.Type = ini.GetProfileIntW(section, IDS_TYPE, kMissing);
    t.Step = ini.GetProfileIntW(section, IDS_STEP, kMissing);
    CCalibSignal signal;
    // The gains are not in the flowmeter's own section. They belong to the signal with this code,
    // looked up through the list of enabled signals in the same file.
    if (signal.LoadByCode(signalCode, ini)) {
        t.GainExp = signal.GetGainExp();
        t.GainIns = signal.GetGainIns();
    }
    // The result says nothing about the gains: with Type and Step present it is true even when
    // both gains are 0.
    return t.Type != kMissing && t.Step != kMissing;
}

// Gas calibration of one gas; `first` is the gas's "Delay" key, followed in the string table
// by Cylinder, Air, Gain and Zero.
bool readGas(UINT file, UINT section, UINT first, int signal, tagGAS& g)
{
    LibraryResources scope;
    CIni ini(brevan::LibFilePath(file));
    g = {};
    g.Signal = signal;
    // For CO2 `first` is 137, so Delay is read with 137, Cylinder with 138, Air with 139, Gain
    // with 140 and Zero with 141.
    g.Delay = ini.GetProfileIntW(section, first, kMissing);
    g.Cylinder = ini.GetProfileIntW(section, first + 1, kMissing);
    g.Air = ini.GetProfileIntW(section, first + 2, kMissing);
    g.Gain = ini.GetProfileIntW(section, first + 3, kMissing);
    g.Zero = ini.GetProfileIntW(section, first + 4, kMissing);
    // One absent key makes the result false, but the record stays filled: the absent field holds
    // -1 and the others hold what was read.
    return g.Delay != kMissing && g.Cylinder != kMissing && g.Air != kMissing && g.Gain != kMissing &&
           g.Zero != kMissing;
}

// Reads both values even if the first is absent. On false, the field whose key was not found holds
// -1 and the other is still usable.
bool readTrimmer(UINT file, UINT section, UINT trimmerKey, UINT zeroKey, tagTRIM& t)
{
    LibraryResources scope;
    CIni ini(brevan::LibFilePath(file));
    t = {};
    t.Trimmer = ini.GetProfileIntW(section, trimmerKey, kMissing);
    t.TrimmerZero = ini.GetProfileIntW(section, zeroKey, kMissing);
    return t.Trimmer != kMissing && t.TrimmerZero != kMissing;
}

// There is no success flag; an absent key shows only as `def`, so the caller picks a default it
// can recognise or work with.
int readInt(UINT file, UINT section, UINT key, int def)
{
    LibraryResources scope;
    CIni ini(brevan::LibFilePath(file));
    return ini.GetProfileIntW(section, key, def);
}

} // namespace

// `file` is the string id of a file name, such as IDS_DEFAULT_CAL or IDS_PRIVATE_CAL, and not a
// path or handle.
bool CTellanDevice::_get_private_turbine_params(unsigned int file, tagTURBINA& t)
{
    return readFlowmeter(file, IDS_TURBINE, SIGNAL_TURBINE, t);
}

bool CTellanDevice::_get_private_turbine18_params(unsigned int file, tagTURBINA& t)
{
    return readFlowmeter(file, IDS_TURBINE18, SIGNAL_TURBINE18, t);
}

bool CTellanDevice::_get_private_vantix_params(unsigned int file, tagTURBINA& t)
{
    return readFlowmeter(file, IDS_VANTIX, SIGNAL_VANTIX, t);
}

bool CTellanDevice::_get_private_pntX9_params(unsigned int file, tagTURBINA& t)
{
    return readFlowmeter(file, IDS_PNTX9, SIGNAL_PNTX9, t);
}

// `ergo` picks the section and `o2` the key block and signal, independently. With both false, the
// CO2 keys from 137 on are read from the FRC section and the record is tagged SIGNAL_CO2.
bool CTellanDevice::_get_private_gas_O2_CO2_params(unsigned int file, tagGAS& g, bool ergo, bool o2)
{
    return readGas(file, ergo ? IDS_ERGO : IDS_FRC, o2 ? IDS_O2_DELAY : IDS_CO2_DELAY, o2 ? SIGNAL_O2 : SIGNAL_CO2, g);
}

// Both gases live in the DLCO section and are kept apart only by their key blocks.
bool CTellanDevice::_get_private_gas_CO_CH4_params(unsigned int file, tagGAS& g, bool ch4)
{
    return readGas(file, IDS_DLCO, ch4 ? IDS_CH4_DELAY : IDS_CO_DELAY, ch4 ? SIGNAL_CH4 : SIGNAL_CO, g);
}

bool CTellanDevice::_get_private_trimmer_O2(unsigned int file, tagTRIM& t, bool ergo)
{
    return readTrimmer(file, ergo ? IDS_ERGO : IDS_FRC, IDS_O2_TRIMMER, IDS_O2_TRIMMER_ZERO, t);
}

bool CTellanDevice::_get_private_trimmer_CO2(unsigned int file, tagTRIM& t, bool ergo)
{
    return readTrimmer(file, ergo ? IDS_ERGO : IDS_FRC, IDS_CO2_TRIMMER, IDS_CO2_TRIMMER_ZERO, t);
}

bool CTellanDevice::_get_private_trimmer_CO(unsigned int file, tagTRIM& t)
{
    return readTrimmer(file, IDS_DLCO, IDS_CO_TRIMMER, IDS_CO_TRIMMER_ZERO, t);
}

bool CTellanDevice::_get_private_trimmer_CH4(unsigned int file, tagTRIM& t)
{
    return readTrimmer(file, IDS_DLCO, IDS_CH4_TRIMMER, IDS_CH4_TRIMMER_ZERO, t);
}

// Gives -1 when the key is absent; a caller that narrows the result to 16 bits gets 65535.
int CTellanDevice::_get_private_Analyzer_Pressure_ERGO(unsigned int file)
{
    return readInt(file, IDS_ERGO, IDS_PA_ERGO_FRC, kMissing);
}

int CTellanDevice::_get_private_Analyzer_Flow_ERGO(unsigned int file)
{
    return readInt(file, IDS_ERGO, IDS_FA_ERGO_FRC, kMissing);
}

int CTellanDevice::_get_private_Analyzer_Pressure_FRC(unsigned int file)
{
    return readInt(file, IDS_FRC, IDS_PA_ERGO_FRC, kMissing);
}

int CTellanDevice::_get_private_Analyzer_Flow_FRC(unsigned int file)
{
    return readInt(file, IDS_FRC, IDS_FA_ERGO_FRC, kMissing);
}

int CTellanDevice::_get_private_Analyzer_Pressure_DLCO(unsigned int file)
{
    return readInt(file, IDS_DLCO, IDS_PA_DLCO, kMissing);
}

int CTellanDevice::_get_private_Analyzer_Flow_DLCO(unsigned int file)
{
    return readInt(file, IDS_DLCO, IDS_FA_DLCO, kMissing);
}

// Unlike the analyzer reads, an absent entry gives 600 instead of -1, so callers cannot tell it
// from a stored 600.
int CTellanDevice::_get_private_DosimeterTime(unsigned int file)
{
    return readInt(file, IDS_SETTINGS, IDS_DOSIMETER_TIME, 600);
}

// In each pair below, the default and private getters differ only in the file id, so both sets are
// read by the same rules.
bool CTellanDevice::GetDefaultCalTur(tagTURBINA& t) { return _get_private_turbine_params(IDS_DEFAULT_CAL, t); }
bool CTellanDevice::GetPrivateCalTur(tagTURBINA& t) { return _get_private_turbine_params(IDS_PRIVATE_CAL, t); }
bool CTellanDevice::GetDefaultCalTur18(tagTURBINA& t) { return _get_private_turbine18_params(IDS_DEFAULT_CAL, t); }
bool CTellanDevice::GetPrivateCalTur18(tagTURBINA& t) { return _get_private_turbine18_params(IDS_PRIVATE_CAL, t); }
bool CTellanDevice::GetDefaultCalVantix(tagTURBINA& t) { return _get_private_vantix_params(IDS_DEFAULT_CAL, t); }
bool CTellanDevice::GetPrivateCalVantix(tagTURBINA& t) { return _get_private_vantix_params(IDS_PRIVATE_CAL, t); }
bool CTellanDevice::GetDefaultCalPntX9(tagTURBINA& t) { return _get_private_pntX9_params(IDS_DEFAULT_CAL, t); }
bool CTellanDevice::GetPrivateCalPntX9(tagTURBINA& t) { return _get_private_pntX9_params(IDS_PRIVATE_CAL, t); }

bool CTellanDevice::WritePrivateCalTur(tagTURBINA& t)
{
    LibraryResources scope;
    // Must come after `scope`, which is what makes a CIni without a path act on the private file.
    CIni ini; // the library's default profile file: CalibPFT.ini
    bool ok = ini.WriteProfileInt(IDS_TURBINE, IDS_TYPE, t.Type);
    // The write stands before `&& ok` so that it still runs after an earlier failure; the same
    // holds for Save below.
    ok = ini.WriteProfileInt(IDS_TURBINE, IDS_STEP, t.Step) && ok;
    // The gains go to the flow signal and the volume signal so that both scale alike. Reading back
    // uses SIGNAL_TURBINE only.
    for (UINT code : {SIGNAL_TURBINE, SIGNAL_TURBINE_VOLUME}) {
        CCalibSignal signal;
        // A signal that is not configured is skipped without turning the result false. Loading
        // first also fills the fields that Save writes back besides the gains.
        if (!signal.LoadByCode(code, ini)) continue;
        signal.SetGainExp(t.GainExp);
        signal.SetGainIns(t.GainIns);
        ok = signal.Save(ini) && ok;
    }
    return ok;
}
