// Export macros of the calibration library.
#pragma once

#include "Brevan_export.h"

// The library's public classes and functions.
#define BREVAN_API BREVAN_EXPORT
// Internals that the device-core tests and benchmarks call; declared in private headers only,
// they are no part of the installed interface.
#define BREVAN_TESTING BREVAN_EXPORT
