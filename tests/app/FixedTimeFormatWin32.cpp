#include <windows.h>

#include <QtGlobal>
#include <clocale>
#include <string>

#include "FixedTimeFormat.h"

namespace ks::test {

// The clock follows the user's regional time format on Windows, and the C library's where that
// cannot be had. The format is changed through the system, which also tells the programs that
// already read it: the registry value alone would not reach them.
class FixedTimeFormat::Saved {
  public:
    std::string timeLocale;
    std::wstring userFormat;
};

FixedTimeFormat::FixedTimeFormat() : saved_(std::make_unique<Saved>()) {
    if (const char* current = std::setlocale(LC_TIME, nullptr)) saved_->timeLocale = current;
    std::setlocale(LC_TIME, "C");
    wchar_t format[80];
    if (GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_STIMEFORMAT, format, 80) > 0) {
        saved_->userFormat = format;
    }
    if (!SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STIMEFORMAT, L"HH:mm:ss")) {
        qFatal("the user's time format cannot be set for the test");
    }
}

FixedTimeFormat::~FixedTimeFormat() {
    if (!saved_->userFormat.empty() &&
        !SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STIMEFORMAT, saved_->userFormat.c_str())) {
        qWarning("the user's time format could not be put back");
    }
    if (!saved_->timeLocale.empty()) std::setlocale(LC_TIME, saved_->timeLocale.c_str());
}

}  // namespace ks::test
