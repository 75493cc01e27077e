/*
 * Reads the time once and derives the fields from that one reading, so the milliseconds and
 * microseconds belong together.
 */
#include <windows.h>

#include "../LocalClock.h"

namespace ks::os {

WallClockFields ReadLocalWallClock() {
    FILETIME utcNow{};
    GetSystemTimePreciseAsFileTime(&utcNow);
    SYSTEMTIME utc{};
    SYSTEMTIME local{};
    FileTimeToSystemTime(&utcNow, &utc);
    SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local);
    WallClockFields f;
    f.year = local.wYear;
    f.month = local.wMonth;
    f.day = local.wDay;
    f.hour = local.wHour;
    f.minute = local.wMinute;
    f.second = local.wSecond;
    f.millisecond = local.wMilliseconds;
    // The system time counts 100 ns steps; the conversions above keep whole milliseconds.
    const ULONGLONG steps = (ULONGLONG{utcNow.dwHighDateTime} << 32) | utcNow.dwLowDateTime;
    // Steps ending in 1234567 are 123456 whole microseconds; the remainder by 1000 gives 456,
    // beside the 123 in millisecond.
    f.microsecond = static_cast<int>(steps / 10 % 1000);
    return f;
}

}  // namespace ks::os
