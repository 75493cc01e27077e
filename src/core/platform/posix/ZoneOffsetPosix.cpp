#include <time.h>

#include "../ZoneOffset.h"

namespace ks::os {
namespace {

int OffsetMinutesOf(time_t at) {
    tm local{};
    if (localtime_r(&at, &local) == nullptr) return 0;
    return static_cast<int>(local.tm_gmtoff / 60);
}

}  // namespace

int UtcOffsetMinutesAt(const WallClockFields& local) {
    tm fields{};
    fields.tm_year = local.year - 1900;
    fields.tm_mon = local.month - 1;
    fields.tm_mday = local.day;
    fields.tm_hour = local.hour;
    fields.tm_min = local.minute;
    fields.tm_sec = local.second;
    fields.tm_isdst = -1;  // the zone's rules decide
    const time_t at = mktime(&fields);
    // A time the system cannot place (before its calendar begins) takes the offset in force now.
    return OffsetMinutesOf(at == static_cast<time_t>(-1) ? time(nullptr) : at);
}

}  // namespace ks::os
