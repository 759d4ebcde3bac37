#include "tsi/clock.h"

#include <cstdio>
#include <ctime>

namespace tellan::tsi {

Clock SystemClock()
{
    return []() -> std::optional<LocalTime> {
        const std::time_t now = std::time(nullptr);
        std::tm tm{};
        if (now == std::time_t(-1) || !::localtime_r(&now, &tm)) return std::nullopt;
        return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
    };
}

Clock FixedClock(LocalTime t)
{
    return [t]() -> std::optional<LocalTime> { return t; };
}

bool IsValid(const LocalTime& t)
{
    return t.year >= 0 && t.year <= 9999 && t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31 &&
           t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59 && t.second >= 0 && t.second <= 60;
}

std::string DeviceDateTime(const LocalTime& t)
{
    if (!IsValid(t)) return {};
    char buf[32];
    const int n = std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d", t.day, t.month, t.year, t.hour,
                                t.minute, t.second);
    return n == 19 ? std::string(buf, 19) : std::string();
}

std::wstring ReportDate(const LocalTime& t)
{
    static const wchar_t* const kMonths[] = {L"January", L"February", L"March",     L"April",
                                             L"May",     L"June",     L"July",      L"August",
                                             L"September", L"October", L"November", L"December"};
    if (!IsValid(t)) return {};
    wchar_t buf[64];
    const int n = std::swprintf(buf, sizeof buf / sizeof buf[0], L"%02d %ls %d   %02d:%02d:%02d", t.day,
                                kMonths[t.month - 1], t.year, t.hour, t.minute, t.second);
    return n > 0 ? std::wstring(buf, std::size_t(n)) : std::wstring();
}

} // namespace tellan::tsi
