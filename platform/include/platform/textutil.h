// Rounding, number formatting, 8-bit text conversion and the busy cursor.
#pragma once

#include "platform/wintypes.h"

// Rounded half away from zero to `decimals` places.
PLATFORM_CORE_EXPORT double utlRound(double value, int decimals);
// Writes value with `decimals` decimals, without padding (labels and list cells align the text
// themselves).  intDigits > 0 is the room for integer digits: a value that needs more gives up
// as many decimals (never an integer digit); -1 leaves the decimals as asked.  flags is reserved
// (0).  Returns out.
PLATFORM_CORE_EXPORT CString& utlDtoa(CString& out, double value, int intDigits, int decimals, int flags = 0);
PLATFORM_CORE_EXPORT double pi_greco();

// 8-bit text of device records and reports is Windows-1252.
PLATFORM_CORE_EXPORT CString& S2U(CString& out, const char* text);
PLATFORM_CORE_EXPORT CString S2U(const char* text);
// Narrows into buf (size bytes, always terminated); a character 1252 cannot hold becomes '?'.
PLATFORM_CORE_EXPORT char* U2S(char* buf, const wchar_t* text, int size);
PLATFORM_CORE_EXPORT std::string U2S(const std::wstring& text);
PLATFORM_CORE_EXPORT char U2C(wchar_t ch);

// Scoped busy indicator (kind 1).  The user interface installs the hook that shows it;
// without one (headless) it does nothing.
class PLATFORM_CORE_EXPORT CCurs
{
public:
    explicit CCurs(int kind = 1);
    ~CCurs();
    CCurs(const CCurs&) = delete;
    CCurs& operator=(const CCurs&) = delete;

    using Hook = void (*)(bool busy);
    static void SetHook(Hook hook);
    static int Depth();   // number of live busy indicators

private:
    int m_kind;
};
