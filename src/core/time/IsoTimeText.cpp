/*
 * Formats a local date-time with its UTC offset, either given by the caller or looked up for that
 * local time.
 */
#include "time/IsoTimeText.h"

#include <cstdio>
#include <cstdlib>

#include "platform/ZoneOffset.h"

namespace ks {

std::string IsoTimeText(TDateTime local, int utcOffsetMinutes) {
    const DateTimeFields f = DecodeDateTime(local);
    // The sign is printed separately, so hours and minutes are split from the magnitude: -210
    // becomes "-03:30", with no second minus in the minutes.
    const int offset = std::abs(utcOffsetMinutes);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d", f.year,
                  f.month, f.day, f.hour, f.minute, f.second, f.millisecond,
                  utcOffsetMinutes < 0 ? '-' : '+', offset / 60, offset % 60);
    return text;
}

std::string IsoLocalTimeText(TDateTime local) {
    const DateTimeFields f = DecodeDateTime(local);
    const os::WallClockFields at{f.year, f.month, f.day, f.hour, f.minute, f.second, f.millisecond};
    return IsoTimeText(local, os::UtcOffsetMinutesAt(at));
}

}  // namespace ks
