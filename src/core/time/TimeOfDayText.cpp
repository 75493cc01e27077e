/*
 * Decodes the value, drops its milliseconds and leaves the formatting to the platform.
 */
#include "time/TimeOfDayText.h"

#include "platform/LocaleTime.h"

namespace ks {

std::string TimeToStr(TDateTime value) {
    const DateTimeFields f = DecodeDateTime(value);
    return os::UserTimeOfDay(f.hour, f.minute, f.second);
}

}  // namespace ks
