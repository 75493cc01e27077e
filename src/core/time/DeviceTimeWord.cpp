/*
 * Packs a local date-time into the instrument's 32-bit word and reads it back. Packing decodes the
 * days into fields and shifts each into place; reading assembles the word, rejects the two that
 * hold no time, then splits the bits. The bit fields are wider than the calendar, so the encoder
 * in DateTime decides whether the result is a real date.
 */
#include "time/DeviceTimeWord.h"

#include <cstdio>

namespace ks {

DeviceTimeWord DeviceTimeWordFromBytes(const std::uint8_t* b) {
    // Each byte is widened before its shift; as a plain int, a high top byte would be shifted into
    // the sign bit.
    return static_cast<DeviceTimeWord>(b[0]) | static_cast<DeviceTimeWord>(b[1]) << 8 |
           static_cast<DeviceTimeWord>(b[2]) << 16 | static_cast<DeviceTimeWord>(b[3]) << 24;
}

DeviceTimeBytes DeviceTimeBytesFromWord(DeviceTimeWord w) {
    return {static_cast<std::uint8_t>(w & 0xFF), static_cast<std::uint8_t>((w >> 8) & 0xFF),
            static_cast<std::uint8_t>((w >> 16) & 0xFF), static_cast<std::uint8_t>(w >> 24)};
}

DeviceTimeBytes PackDeviceTime(TDateTime value) {
    if (value < DateTime2000) return DeviceTimeBytesFromWord(DeviceTimeNotSet);
    const DateTimeFields f = DecodeDateTime(value);
    // 2026-03-15 12:30:45 packs 26, 2, 14, 12, 30 and 45 into 0x689CC7AD, sent as AD C7 9C 68. The
    // check above keeps the year difference from going negative.
    const DeviceTimeWord w =
        static_cast<DeviceTimeWord>((f.year - 2000) % 64) << 26 |
        static_cast<DeviceTimeWord>(f.month - 1) << 22 |
        static_cast<DeviceTimeWord>(f.day - 1) << 17 | static_cast<DeviceTimeWord>(f.hour) << 12 |
        static_cast<DeviceTimeWord>(f.minute) << 6 | static_cast<DeviceTimeWord>(f.second);
    return DeviceTimeBytesFromWord(w);
}

namespace {

// Fields come out unchecked: the month can reach 16, the day 32, the hour 31, and the minute and
// second 63.
DateTimeFields FieldsOf(DeviceTimeWord w) {
    DateTimeFields f;
    f.year = static_cast<int>(w >> 26) + 2000;
    f.month = static_cast<int>((w >> 22) & 0xF) + 1;
    f.day = static_cast<int>((w >> 17) & 0x1F) + 1;
    f.hour = static_cast<int>((w >> 12) & 0x1F);
    f.minute = static_cast<int>((w >> 6) & 0x3F);
    f.second = static_cast<int>(w & 0x3F);
    f.millisecond = 0;
    return f;
}

}  // namespace

std::string UnpackDeviceTime(const std::uint8_t* bytes, TDateTime& value) {
    const DeviceTimeWord w = DeviceTimeWordFromBytes(bytes);
    if (!HoldsTime(w)) return {};

    const DateTimeFields f = FieldsOf(w);

    char text[32];
    std::snprintf(text, sizeof text, "%02d.%02d.%d  %02d:%02d:%02d", f.day, f.month, f.year, f.hour,
                  f.minute, f.second);

    TDateTime decoded = 0;
    value = TryEncodeDateTime(f, decoded) ? decoded : 0.0;
    return text;
}

bool HoldsTime(DeviceTimeWord word) {
    return word != 0 && word != DeviceTimeNotSet;
}

bool IsCalendarTimeWord(DeviceTimeWord word) {
    TDateTime unused = 0;
    return HoldsTime(word) && TryEncodeDateTime(FieldsOf(word), unused);
}

}  // namespace ks
