// UnpackDeviceTime on any four bytes from the wire: its text always has the fixed form, a word
// that holds no time leaves the value alone, and a valid date packs back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "time/DateTime.h"
#include "time/DeviceTimeWord.h"

namespace {

void Require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "UnpackDeviceTime: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const ks::DeviceTimeWord word = ks::DeviceTimeWordFromBytes(data);
    constexpr ks::TDateTime Untouched = -1.5;
    ks::TDateTime value = Untouched;
    const std::string text = ks::UnpackDeviceTime(data, value);

    if (word == 0 || word == ks::DeviceTimeNotSet) {
        Require(text.empty() && value == Untouched, "a word with no time gave a text or a value");
        return 0;
    }
    Require(text.size() == 20 && text[2] == '.' && text[5] == '.' && text.substr(10, 2) == "  " &&
                text[14] == ':' && text[17] == ':',
            "the text is not DD.MM.YYYY  HH:MM:SS");

    const int month = static_cast<int>(word >> 22 & 0xF) + 1;
    const int day = static_cast<int>(word >> 17 & 0x1F) + 1;
    const bool valid = month <= 12 &&
                       day <= ks::DaysInMonth(2000 + static_cast<int>(word >> 26), month) &&
                       (word >> 12 & 0x1F) <= 23 && (word >> 6 & 0x3F) <= 59 && (word & 0x3F) <= 59;
    Require(valid == (value != 0.0), "valid fields and a nonzero value disagree");
    if (valid) {
        const ks::DeviceTimeBytes packed = ks::PackDeviceTime(value);
        Require(ks::DeviceTimeWordFromBytes(packed.data()) == word,
                "a valid time packs differently");
    }
    return 0;
}
