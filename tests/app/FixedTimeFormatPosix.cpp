#include <clocale>
#include <string>

#include "FixedTimeFormat.h"

namespace ks::test {

// The C library's time conventions, which the clock follows on Linux.
class FixedTimeFormat::Saved {
  public:
    std::string timeLocale;
};

FixedTimeFormat::FixedTimeFormat() : saved_(std::make_unique<Saved>()) {
    if (const char* current = std::setlocale(LC_TIME, nullptr)) saved_->timeLocale = current;
    std::setlocale(LC_TIME, "C");
}

FixedTimeFormat::~FixedTimeFormat() {
    if (!saved_->timeLocale.empty()) std::setlocale(LC_TIME, saved_->timeLocale.c_str());
}

}  // namespace ks::test
