#pragma once
#include "platform/wintypes.h"

// The module instance of Test: its string table.
HINSTANCE testResModule();
