// String table of Brevan: file names, profile sections and keys, units and settings keys.
// Ids are looked up by binary search: keep the table sorted by id.
#include "platform/multires.h"
#include "brevan_strings.h"

namespace {
const StringEntry kStrings[] = {
    {101, L""},
};
} // namespace

TELLAN_DEFINE_STRING_TABLE(brevanResModule, "Brevan", kStrings, L"CalibPFT.ini")
