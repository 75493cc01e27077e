/*
 * Turns a strftime format into one fit for a bare time of day. Time-zone fields go first, then
 * what is left is searched for a conversion that shows seconds, and a fixed format takes over when
 * there is none.
 */
#include "platform/TimeOfDayFormat.h"

namespace ks {
namespace {

constexpr const char* FallbackFormat = "%H:%M:%S";

// Drops %Z and %z together with the blanks that set them apart from the rest.
std::string WithoutTimeZone(const std::string& format) {
    std::string out;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            const char conversion = format[i + 1];
            if (conversion == 'Z' || conversion == 'z') {
                while (!out.empty() && out.back() == ' ') out.pop_back();
                ++i;
                continue;
            }
            // Both characters are copied in one step so that "%%" stays whole: in "%%Z" the Z is
            // plain text and is kept.
            out += format[i];
            out += conversion;
            ++i;
            continue;
        }
        out += format[i];
    }
    while (!out.empty() && out.front() == ' ') out.erase(out.begin());
    return out;
}

bool ShowsSeconds(const std::string& format) {
    for (std::size_t i = 0; i + 1 < format.size(); ++i) {
        if (format[i] != '%') continue;
        std::size_t k = i + 1;
        // E and O are modifiers, so "%OS" counts through the S behind them.
        if (format[k] == 'E' || format[k] == 'O') ++k;
        if (k < format.size() && (format[k] == 'S' || format[k] == 'T' || format[k] == 'r')) {
            return true;
        }
        i = k;
    }
    return false;
}

}  // namespace

std::string UsableTimeOfDayFormat(const std::string& format) {
    std::string usable = WithoutTimeZone(format);
    return ShowsSeconds(usable) ? usable : FallbackFormat;
}

}  // namespace ks
