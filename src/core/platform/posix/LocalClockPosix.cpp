#include <time.h>

#include "../LocalClock.h"

namespace ks::os {

WallClockFields ReadLocalWallClock() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    WallClockFields f;
    f.year = local.tm_year + 1900;
    f.month = local.tm_mon + 1;
    f.day = local.tm_mday;
    f.hour = local.tm_hour;
    f.minute = local.tm_min;
    // A leap second shows as :60; the device word has no room for it.
    f.second = local.tm_sec > 59 ? 59 : local.tm_sec;
    f.millisecond = static_cast<int>(now.tv_nsec / 1'000'000);
    f.microsecond = static_cast<int>(now.tv_nsec / 1'000 % 1'000);
    return f;
}

}  // namespace ks::os
