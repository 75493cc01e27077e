#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "time/DateTime.h"

namespace ks {

// The instrument's packed local date-time: year-2000 (6 bits), month-1 (4), day-1 (5),
// hour (5), minute (6), second (6), most significant first; sent least significant byte first.
using DeviceTimeWord = std::uint32_t;
using DeviceTimeBytes = std::array<std::uint8_t, 4>;

inline constexpr DeviceTimeWord DeviceTimeNotSet = 0xFFFFFFFFu;

// Four bytes, least significant first; FF FF FF FF before 2000-01-01, years wrap modulo 64,
// milliseconds dropped.
DeviceTimeBytes PackDeviceTime(TDateTime value);

// Text "DD.MM.YYYY  HH:MM:SS" of the raw fields. `value` is left alone when the word is 0 or all
// ones (the text is then empty) and set to 0 when the fields are not a valid date and time.
std::string UnpackDeviceTime(const std::uint8_t* bytes, TDateTime& value);

DeviceTimeWord DeviceTimeWordFromBytes(const std::uint8_t* bytes);

// False for 0 and all ones, the two words that stand for no time.
bool HoldsTime(DeviceTimeWord word);
// True when the word holds a time whose fields are a real calendar date and time of day: no
// month 13, no 31 February, no hour 31. A word that holds no time is not one either. A reader
// takes nothing else as a time: an impossible word decodes to no day at all.
bool IsCalendarTimeWord(DeviceTimeWord word);
DeviceTimeBytes DeviceTimeBytesFromWord(DeviceTimeWord word);

}  // namespace ks
