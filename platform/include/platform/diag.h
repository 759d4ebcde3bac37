// The assertion facility: one line on standard error per report, then the caller goes on.
#pragma once

#include "platform_core_export.h"

// "<subject>" in "<unit>" at line <line>; the build date is added.
PLATFORM_CORE_EXPORT void criticalAssert(const char* subject, const char* unit, int line);
PLATFORM_CORE_EXPORT void criticalMemoryError(const char* subject, const char* unit, int line);

// Tests count reports without parsing standard error.
PLATFORM_CORE_EXPORT int diagReportCount();
