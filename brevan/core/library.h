// Private helpers of the calibration library.
#pragma once

#include "brevan/brevan_api.h"
#include "brevan_strings.h"
#include "platform/multires.h"
#include "platform/wintypes.h"

namespace brevan {

// Makes the library's own string table current for a scope: section and key ids resolve in
// it, and a CIni constructed without a path acts on CalibPFT.ini.
class LibraryResources : public CMultiResHelper
{
public:
    LibraryResources() : CMultiResHelper(RES_MODULE, brevanResModule()) {}
};

// Full path of the library file named by string `id`, in the program directory (made the
// current directory as well); empty when the string table lacks the name.
BREVAN_TESTING CString LibFilePath(UINT id);

// Parses like the device's decimal texts: leading blanks, an optional sign, digits; anything
// else ends the number, and no digits at all give 0.
BREVAN_TESTING int ParseInt(const CString& text);
// Decimal floating point in the C locale whatever the process locale; no number gives 0.
BREVAN_TESTING double ParseDouble(const CString& text);

namespace detail {
// Busy flags of the parameter reads, exposed for tests.
BREVAN_TESTING bool& PeekBusy();
BREVAN_TESTING bool& QueryBusy();
} // namespace detail

} // namespace brevan
