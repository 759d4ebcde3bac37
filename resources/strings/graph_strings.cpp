// String table of Graph: file names, profile sections and keys, units and settings keys.
// Ids are looked up by binary search: keep the table sorted by id.
#include "platform/multires.h"
#include "graph_strings.h"

namespace {
const StringEntry kStrings[] = {
    {101, L""},
};
} // namespace

TELLAN_DEFINE_STRING_TABLE(graphResModule, "Graph", kStrings, nullptr)
