#pragma once
#include "platform/wintypes.h"

// The module instance of Graph: its string table.
HINSTANCE graphResModule();
