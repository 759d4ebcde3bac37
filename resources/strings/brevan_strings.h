#pragma once
#include "brevan/brevan_api.h"
#include "platform/wintypes.h"

// The module instance of Brevan: its string table.
BREVAN_API HINSTANCE brevanResModule();
