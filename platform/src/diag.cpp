/*
 * Writes diagnostics to stderr and returns to the caller without ending the program; assertion and
 * memory reports are counted, one-time warnings are not.
 */
#include "platform/diag.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <set>

namespace {
std::atomic<int> g_reports{0};

void report(const char* what, const char* subject, const char* unit, int line)
{
    // Counted before printing, so the total includes a report that stderr could not take.
    ++g_reports;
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

int diagReportCount()
{
    return g_reports.load();
}

void warnOnce(const std::string& text)
{
    static std::mutex mutex;
    static std::set<std::string> said;
    std::lock_guard lock(mutex);
    // Matched on the exact text, so a message carrying a path or number prints once for each
    // variant.
    if (!said.insert(text).second) return;
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, text.c_str());
    std::fflush(stderr);
}
