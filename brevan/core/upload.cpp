// Calibration upload: records and single values as device parameters.
#include "brevan/tellandevice.h"

#include <initializer_list>
#include <utility>

#include "brevan/params.h"
#include "library.h"

using brevan::LibraryResources;

namespace {

using Writes = std::initializer_list<std::pair<int, int>>;

// Writes every (code, value) pair in order, also after a failure; true when all succeeded.
// Values go out as their low 16 bits, so a missing value (-1) is sent as 65535.
bool sendAll(CTellanDevice& device, Writes writes)
{
    // The send stands before `&& ok`, so a failure is remembered without stopping the rest. If the
    // second of four writes fails, the third and fourth still go out and the result is false.
    bool ok = true;
    for (const auto& [code, value] : writes) ok = device.SendParameter(code, static_cast<unsigned short>(value)) && ok;
    return ok;
}

// A gain of 0 would make the flowmeter read nothing; the device takes 1000 as neutral.
void neutralGains(tagTURBINA& t)
{
    // Each gain is checked on its own, so 0 and 980 become 1000 and 980. A 0 arrives here when
    // readFlowmeter found no configured signal. The record is changed in place.
    if (t.GainExp == 0) t.GainExp = 1000;
    if (t.GainIns == 0) t.GainIns = 1000;
}

} // namespace

// The caller's record is not just read: after the call its zero gains hold 1000. Copy it first if
// the stored values are still needed.
bool CTellanDevice::_send_turbine_params(tagTURBINA& t)
{
    LibraryResources scope;
    neutralGains(t);
    return sendAll(*this, {{PAR_TURBINE_TYPE, t.Type},
                           {PAR_TURBINE_STEP, t.Step},
                           {PAR_TURBINE_GAIN_EXP, t.GainExp},
                           {PAR_TURBINE_GAIN_INS, t.GainIns}});
}

// Type and step go to the same parameters as in _send_turbine_params; only the gain codes differ.
// Sending both records leaves the type and step of the later one on the device.
bool CTellanDevice::_send_turbine18_params(tagTURBINA& t)
{
    LibraryResources scope;
    neutralGains(t);
    return sendAll(*this, {{PAR_TURBINE_TYPE, t.Type},
                           {PAR_TURBINE_STEP, t.Step},
                           {PAR_TURBINE18_GAIN_EXP, t.GainExp},
                           {PAR_TURBINE18_GAIN_INS, t.GainIns}});
}

// Sends gains only, so Type and Step may be -1 in the record without reaching the device.
bool CTellanDevice::_send_vantix_params(tagTURBINA& t)
{
    LibraryResources scope;
    neutralGains(t);
    return sendAll(*this, {{PAR_VANTIX_GAIN_EXP, t.GainExp}, {PAR_VANTIX_GAIN_INS, t.GainIns}});
}

bool CTellanDevice::_send_pntX9_params(tagTURBINA& t)
{
    LibraryResources scope;
    neutralGains(t);
    return sendAll(*this, {{PAR_PNTX9_GAIN_EXP, t.GainExp}, {PAR_PNTX9_GAIN_INS, t.GainIns}});
}

bool CTellanDevice::_send_gas_params(tagGAS& g)
{
    LibraryResources scope;
    // The signal number selects the parameter codes, so g.Signal must be set before the call, as
    // readGas does. A record left at signal 0 would be written under the codes derived from 0. The
    // five stored values take six writes because the gain goes out twice.
    const unsigned s = static_cast<unsigned>(g.Signal);
    // The device keeps the gas gain under both gain slots of the analyzer's signal.
    return sendAll(*this, {{SignalParamCode(s, SUBPAR_GAIN_INS), g.Gain},
                           {SignalParamCode(s, SUBPAR_GAIN_EXP), g.Gain},
                           {SignalParamCode(s, SUBPAR_ZERO), g.Zero},
                           {SignalParamCode(s, SUBPAR_DELAY), g.Delay},
                           {SignalParamCode(s, SUBPAR_CYLINDER), g.Cylinder},
                           {SignalParamCode(s, SUBPAR_AIR), g.Air}});
}

// Trimmers use fixed parameter codes, unlike the gas values, whose codes are derived from the
// signal; a tagTRIM does not say which gas it belongs to, so the caller must pick the matching
// method.
bool CTellanDevice::_send_trimmer_O2(tagTRIM& t)
{
    LibraryResources scope;
    return sendAll(*this, {{PAR_O2_TRIMMER, t.Trimmer}, {PAR_O2_TRIMMER_ZERO, t.TrimmerZero}});
}

bool CTellanDevice::_send_trimmer_CO2(tagTRIM& t)
{
    LibraryResources scope;
    return sendAll(*this, {{PAR_CO2_TRIMMER, t.Trimmer}, {PAR_CO2_TRIMMER_ZERO, t.TrimmerZero}});
}

bool CTellanDevice::_send_trimmer_CO(tagTRIM& t)
{
    LibraryResources scope;
    return sendAll(*this, {{PAR_CO_TRIMMER, t.Trimmer}, {PAR_CO_TRIMMER_ZERO, t.TrimmerZero}});
}

bool CTellanDevice::_send_trimmer_CH4(tagTRIM& t)
{
    LibraryResources scope;
    return sendAll(*this, {{PAR_CH4_TRIMMER, t.Trimmer}, {PAR_CH4_TRIMMER_ZERO, t.TrimmerZero}});
}

// A single value still goes through sendAll, so it is cut to 16 bits in the same way as the
// records.
bool CTellanDevice::_send_syringe_params(int value)
{
    LibraryResources scope;
    return sendAll(*this, {{PAR_SYRINGE, value}});
}

// The purge time is sent even if the fill time failed, so a false result can leave just one of
// them updated.
bool CTellanDevice::_send_fill_purge_time(int fill, int purge)
{
    LibraryResources scope;
    return sendAll(*this, {{PAR_FILL_TIME, fill}, {PAR_PURGE_TIME, purge}});
}

bool CTellanDevice::_send_soglia_INEX(int value)
{
    LibraryResources scope;
    return sendAll(*this, {{PAR_SOGLIA_INEX, value}});
}

// Writes PAR_ANALYZER_PRESSURE, not the constants that the ERGO, FRC and DLCO uploads use for
// their stored pressures.
bool CTellanDevice::_send_Analyzer_Pressure(int value)
{
    LibraryResources scope;
    return sendAll(*this, {{PAR_ANALYZER_PRESSURE, value}});
}
