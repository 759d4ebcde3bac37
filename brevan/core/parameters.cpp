// Device parameters and modes.
#include "brevan/tellandevice.h"

#include "library.h"
#include "link/dravo.h"

using brevan::LibraryResources;

bool CTellanDevice::SendParameter(int code, unsigned short value)
{
    LibraryResources scope;
    if (!m_pDravo) return false;
    unsigned short reply = 0;
    return m_pDravo->SendDataW(m_pDevice, static_cast<unsigned short>(code), &value, 1, &reply);
}

bool CTellanDevice::PeekParametro(int code, int& value)
{
    LibraryResources scope;
    // One read at a time in the whole process; a second one is refused, not queued.
    bool& busy = brevan::detail::PeekBusy();
    if (!IsPortOpen() || !m_pDravo || busy) return false;
    busy = true;
    unsigned char answer[2] = {0, 0};
    const bool ok = m_pDravo->QueryData(m_pDevice, static_cast<unsigned short>(code), answer, 2) != -1;
    if (ok) value = answer[0] * 256 + answer[1];
    busy = false;
    return ok;
}

bool CTellanDevice::ModeChange(unsigned char mode, unsigned char sub)
{
    LibraryResources scope;
    if (!IsPortOpen() || !m_pDravo) return false;
    return m_pDravo->ModeChange(m_pDevice, mode, sub);
}
