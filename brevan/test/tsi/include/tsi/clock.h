// The one clock of the system information core: the date line of the report and the date and
// time message sent to the device both read it, so that tests can fix the time.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace tellan::tsi {

// A local date and time as the workstation shows it.
struct LocalTime
{
    int year = 0;    // four digits
    int month = 0;   // 1 to 12
    int day = 0;     // 1 to 31
    int hour = 0;    // 0 to 23
    int minute = 0;
    int second = 0;  // 0 to 60 (a leap second)

    bool operator==(const LocalTime&) const = default;
};

// Returns the current local time, or nothing when it cannot be determined.
using Clock = std::function<std::optional<LocalTime>()>;

// The workstation's local time (time zone from the environment, as localtime_r sees it).
Clock SystemClock();
// Always `t` (tests, reproducible reports).
Clock FixedClock(LocalTime t);

// True when every field is in its range.
bool IsValid(const LocalTime& t);

// "dd/mm/yyyy hh:mm:ss", the 19 characters of the device's date and time message; empty when
// `t` is not valid.
std::string DeviceDateTime(const LocalTime& t);

// The report's date line body "%d %B %Y   %X" as the C runtime writes it in its default
// ("C") locale: day with two digits, the English month name, the year, and the time as
// hh:mm:ss.  Fixed, so that the report does not change with the machine's locale settings.
// Empty when `t` is not valid.
std::wstring ReportDate(const LocalTime& t);

} // namespace tellan::tsi
