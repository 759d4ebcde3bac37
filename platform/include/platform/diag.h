// The assertion facility: one line on standard error per report, then the caller goes on.
#pragma once

#include <string>

#include "platform_core_export.h"

// "<subject>" in "<unit>" at line <line>; the build date is added.
PLATFORM_CORE_EXPORT void criticalAssert(const char* subject, const char* unit, int line);
PLATFORM_CORE_EXPORT void criticalMemoryError(const char* subject, const char* unit, int line);

// Tests count reports without parsing standard error.
PLATFORM_CORE_EXPORT int diagReportCount();

// A set-up problem worth one line on standard error (a setting that names a missing file, a file
// that cannot be used): "<program>: <text>", once per process for each distinct text.
PLATFORM_CORE_EXPORT void warnOnce(const std::string& text);
