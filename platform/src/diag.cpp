/*
 * Failed assertions and out-of-memory conditions each become one counted line on stderr; control
 * then returns to the caller, so nothing here stops the program.
 */
#include "platform/diag.h"

#include <atomic>
#include <cstdio>

namespace {
std::atomic<int> g_reports{0};

void report(const char* what, const char* subject, const char* unit, int line)
{
    ++g_reports;
    // A null subject or unit prints as "?".
    std::fprintf(stderr, "%s: %s (unit %s, line %d, build %s)\n", what, subject ? subject : "?",
                 unit ? unit : "?", line, __DATE__);
    std::fflush(stderr);
}
} // namespace

void criticalAssert(const char* subject, const char* unit, int line)
{
    report("assertion failed", subject, unit, line);
}

void criticalMemoryError(const char* subject, const char* unit, int line)
{
    report("out of memory", subject, unit, line);
}

// Both kinds of report share this count, which is never reset.
int diagReportCount()
{
    return g_reports.load();
}
