// COrvikPFT with its protected members and fields opened to the tests.
#pragma once

#include "brevan/orvikpft.h"

namespace tellan::test {

// Drives a COrvikPFT through its own protected steps, so a test can run one parameter upload or
// one read of stored values without a whole start sequence. The using-declarations only change
// access: the calls still run the inherited code, and each name brings in all of its overloads.
// The inline accessors expose the connection state that those steps work on.
class TestDevice : public COrvikPFT
{
public:
    using CTellanDevice::_get_private_Analyzer_Flow_DLCO;
    using CTellanDevice::_get_private_Analyzer_Flow_ERGO;
    using CTellanDevice::_get_private_Analyzer_Flow_FRC;
    using CTellanDevice::_get_private_Analyzer_Pressure_DLCO;
    using CTellanDevice::_get_private_Analyzer_Pressure_ERGO;
    using CTellanDevice::_get_private_Analyzer_Pressure_FRC;
    using CTellanDevice::_get_private_DosimeterTime;
    using CTellanDevice::_get_private_gas_CO_CH4_params;
    using CTellanDevice::_get_private_gas_O2_CO2_params;
    using CTellanDevice::_get_private_pntX9_params;
    using CTellanDevice::_get_private_trimmer_CH4;
    using CTellanDevice::_get_private_trimmer_CO;
    using CTellanDevice::_get_private_trimmer_CO2;
    using CTellanDevice::_get_private_trimmer_O2;
    using CTellanDevice::_get_private_turbine18_params;
    using CTellanDevice::_get_private_turbine_params;
    using CTellanDevice::_get_private_vantix_params;
    using CTellanDevice::_send_Analyzer_Pressure;
    using CTellanDevice::_send_fill_purge_time;
    using CTellanDevice::_send_gas_params;
    using CTellanDevice::_send_pntX9_params;
    using CTellanDevice::_send_soglia_INEX;
    using CTellanDevice::_send_syringe_params;
    using CTellanDevice::_send_trimmer_CH4;
    using CTellanDevice::_send_trimmer_CO;
    using CTellanDevice::_send_trimmer_CO2;
    using CTellanDevice::_send_trimmer_O2;
    using CTellanDevice::_send_turbine18_params;
    using CTellanDevice::_send_turbine_params;
    using CTellanDevice::_send_vantix_params;

    // Returns the pointer the base holds at the moment of the call, with no transfer of ownership.
    // Ask again after the device has been opened rather than keeping a pointer from before.
    CDevice* port() const { return m_pDevice; }
    CDravo* link() const { return m_pDravo; }
    bool usb() const { return m_bUSB; }
};

} // namespace tellan::test
