// Export macro of the calibration library's public classes and functions.
#pragma once

// The shared library Brevan and its users see BREVAN_SHARED and export what carries
// BREVAN_API; the static device core (headless tools and tests) needs no export at all.
#if defined(BREVAN_SHARED)
#include "Brevan_export.h"
#define BREVAN_API BREVAN_EXPORT
#else
#define BREVAN_API
#endif
