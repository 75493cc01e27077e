/*
 * Formats a time of day by the rules of the locale and returns it as UTF-8. The format is made
 * usable first, strftime writes into a fixed buffer, and its bytes are decoded with the locale's
 * character set and encoded again. Both steps depend on the locale in force, so AdoptUserLocale
 * belongs before the first formatting.
 */
#include <langinfo.h>
#include <time.h>

#include <clocale>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "../LocaleTime.h"
#include "platform/TimeOfDayFormat.h"

namespace ks::os {
namespace {

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // U+00E9 becomes 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// strftime writes in the locale's own character set, which need not be UTF-8.
std::string LocaleTextToUtf8(const std::string& text) {
    std::mbstate_t state{};
    std::string out;
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        wchar_t wc = 0;
        const std::size_t n = std::mbrtowc(&wc, p, static_cast<std::size_t>(end - p), &state);
        // An invalid or cut-off sequence costs one byte, shown as '?'. The state is cleared
        // because it cannot be relied on after an error, and decoding resumes at the next byte.
        if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2)) {
            out += '?';
            state = {};
            ++p;
            continue;
        }
        AppendUtf8(out, static_cast<char32_t>(wc));
        // A null character is reported as length 0; stepping over it keeps the loop moving.
        p += n == 0 ? 1 : n;
    }
    return out;
}

}  // namespace

void AdoptUserLocale() {
    std::setlocale(LC_ALL, "");
}

std::string FormatTimeOfDay(const std::string& format, int hour, int minute, int second) {
    const std::string usable = UsableTimeOfDayFormat(format);
    tm fields{};
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    // Day 1 and year 100 make 1 January 2000, since a day of 0 would be out of range for a format
    // with date fields.
    fields.tm_mday = 1;
    fields.tm_year = 100;
    char text[128];
    const std::size_t length = strftime(text, sizeof text, usable.c_str(), &fields);
    return LocaleTextToUtf8(std::string(text, length));
}

std::string UserTimeOfDay(int hour, int minute, int second) {
    return FormatTimeOfDay(nl_langinfo(T_FMT), hour, minute, second);
}

}  // namespace ks::os
