/*
 * Finds the UTC offset of a local time by letting Windows convert it to UTC under the current
 * zone's rules and subtracting the two.
 */
#include <windows.h>

#include "../ZoneOffset.h"

namespace ks::os {
namespace {

long long Steps(const SYSTEMTIME& time) {
    FILETIME file{};
    if (!SystemTimeToFileTime(&time, &file)) return 0;
    return static_cast<long long>((ULONGLONG{file.dwHighDateTime} << 32) | file.dwLowDateTime);
}

// A FILETIME counts steps of 100 nanoseconds, ten million to the second.
constexpr long long StepsPerMinute = 60LL * 10'000'000;

}  // namespace

int UtcOffsetMinutesAt(const WallClockFields& local) {
    SYSTEMTIME at{};
    at.wYear = static_cast<WORD>(local.year);
    at.wMonth = static_cast<WORD>(local.month);
    at.wDay = static_cast<WORD>(local.day);
    at.wHour = static_cast<WORD>(local.hour);
    at.wMinute = static_cast<WORD>(local.minute);
    at.wSecond = static_cast<WORD>(local.second);
    SYSTEMTIME utc{};
    if (!TzSpecificLocalTimeToSystemTime(nullptr, &at, &utc)) {
        // A time the system cannot place takes the zone's offset in force now.
        TIME_ZONE_INFORMATION zone{};
        const DWORD state = GetTimeZoneInformation(&zone);
        const LONG daylight =
            state == TIME_ZONE_ID_DAYLIGHT ? zone.DaylightBias : zone.StandardBias;
        // Windows defines a bias as UTC minus local time, hence the sign: a Bias of -60 with a
        // DaylightBias of -60 gives 120.
        return -static_cast<int>(zone.Bias + (state == TIME_ZONE_ID_INVALID ? 0 : daylight));
    }
    return static_cast<int>((Steps(at) - Steps(utc)) / StepsPerMinute);
}

}  // namespace ks::os
