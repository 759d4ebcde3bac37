#pragma once
#include "Graph_export.h"
#include "platform/wintypes.h"

// The module instance of Graph: its string table.
GRAPH_EXPORT HINSTANCE graphResModule();
