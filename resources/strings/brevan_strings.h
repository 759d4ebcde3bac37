#pragma once
#include "platform/wintypes.h"

// The module instance of Brevan: its string table.
HINSTANCE brevanResModule();
