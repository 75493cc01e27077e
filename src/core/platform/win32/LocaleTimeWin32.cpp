#include <windows.h>

#include <clocale>
#include <ctime>
#include <cwchar>
#include <string>

#include "../LocaleTime.h"
#include "WideText.h"
#include "platform/TimeOfDayFormat.h"

namespace ks::os {

void AdoptUserLocale() {
    std::setlocale(LC_ALL, "");
}

std::string FormatTimeOfDay(const std::string& format, int hour, int minute, int second) {
    const std::wstring usable = Utf8ToWide(UsableTimeOfDayFormat(format));
    std::tm fields{};
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    fields.tm_mday = 1;
    fields.tm_year = 100;
    wchar_t text[128];
    std::size_t length = std::wcsftime(text, 128, usable.c_str(), &fields);
    // The C runtime here knows only the oldest conversions: %T, %r or %k give nothing.
    if (length == 0) length = std::wcsftime(text, 128, L"%H:%M:%S", &fields);
    return WideToUtf8({text, length});
}

// The user's own time format from the regional settings, as the window's clock has always
// shown it on Windows.
std::string UserTimeOfDay(int hour, int minute, int second) {
    SYSTEMTIME time{};
    time.wYear = 2000;
    time.wMonth = 1;
    time.wDay = 1;
    time.wHour = static_cast<WORD>(hour);
    time.wMinute = static_cast<WORD>(minute);
    time.wSecond = static_cast<WORD>(second);
    wchar_t text[128];
    const int length = GetTimeFormatEx(LOCALE_NAME_USER_DEFAULT, 0, &time, nullptr, text, 128);
    if (length <= 0) return FormatTimeOfDay("%H:%M:%S", hour, minute, second);
    return WideToUtf8({text, static_cast<std::size_t>(length - 1)});
}

}  // namespace ks::os
