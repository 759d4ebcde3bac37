// The device's 16-bit parameter codes and the signal codes with a fixed role.
#pragma once

#include "brevan/brevan_api.h"

// Signals whose codes the device core and the control panel use by name.
enum : unsigned int
{
    SIGNAL_CH4 = 1,
    SIGNAL_CO = 2,
    SIGNAL_VANTIX = 9,
    SIGNAL_PNTX9 = 11,
    SIGNAL_CO2 = 12,
    SIGNAL_O2 = 13,
    SIGNAL_TURBINE18 = 27,
    SIGNAL_TURBINE = 30,
    SIGNAL_TURBINE_VOLUME = 31,
};

// Sub-parameters of a signal (see SignalParamCode).
enum : unsigned int
{
    SUBPAR_AVERAGE = 9,
    SUBPAR_DELAY = 10,
    SUBPAR_GAIN_INS = 11,
    SUBPAR_GAIN_EXP = 12,
    SUBPAR_ZERO = 13,
    SUBPAR_CYLINDER = 17,
    SUBPAR_AIR = 18,
};

// Codes from 2048 name one device parameter each.
enum : unsigned short
{
    PAR_FIRST_DIRECT = 0x800,
    PAR_TIMER_RATE = 0x801,
    PAR_TURBINE_TYPE = 0x80D,
    PAR_TURBINE_STEP = 0x80E,
    PAR_TURBINE_GAIN_EXP = 0x80F,
    PAR_TURBINE_GAIN_INS = 0x810,
    PAR_TURBINE18_GAIN_EXP = 0x811,
    PAR_TURBINE18_GAIN_INS = 0x812,
    PAR_VANTIX_GAIN_EXP = 0x813,
    PAR_VANTIX_GAIN_INS = 0x814,
    PAR_SYRINGE = 0x819,
    PAR_CO_TRIMMER = 0x81F,
    PAR_CH4_TRIMMER = 0x820,
    PAR_CO_TRIMMER_ZERO = 0x821,
    PAR_CH4_TRIMMER_ZERO = 0x822,
    PAR_ANALYZER_PRESSURE_DLCO = 0x828,
    PAR_ANALYZER_PRESSURE_ERGO_FRC = 0x829,
    PAR_SOGLIA_INEX = 0x82E,
    PAR_ANALYZER_PRESSURE = 0x82F,
    PAR_FILL_TIME = 0x831,
    PAR_PURGE_TIME = 0x832,
    PAR_O2_TRIMMER = 0x837,
    PAR_O2_TRIMMER_ZERO = 0x838,
    PAR_CO2_TRIMMER = 0x839,
    PAR_CO2_TRIMMER_ZERO = 0x83A,
    PAR_OPERATING_SELECTION = 0x842,
    PAR_O2_RANGE = 0x845,
    PAR_MODE_GROUP_B = 0x847,
    PAR_MODE_GROUP_C = 0x848,
    PAR_MODE_GROUP_A = 0x849,
    PAR_DOSIMETER_TIME = 0x853,
    PAR_PANEL_COMMAND = 0x854, // written with 1 by a control panel button,
    PAR_PNTX9_GAIN_EXP = 0x85A,
    PAR_PNTX9_GAIN_INS = 0x85B,
};

// Parameter code of a signal's sub-parameter: signal x 64 + sub for signal codes below 2048;
// a signal code from 2048 up is itself the code, whatever the sub-parameter.
constexpr unsigned short SignalParamCode(unsigned int signal, unsigned int sub)
{
    return signal < PAR_FIRST_DIRECT ? static_cast<unsigned short>(signal * 64 + sub)
                                     : static_cast<unsigned short>(signal);
}
