#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace ks {

// Which way a frame went, seen from the instrument: the simulated instrument's log and the
// master's trace write the same line for the same frame, so the two can be laid side by side.
enum class FrameWay {
    ToInstrument,    // "<-"
    FromInstrument,  // "->"
};

// The local wall clock now, "HH:MM:SS.mmm".
std::string FrameLogStamp();

// "HH:MM:SS.mmm <- 01 03 0E E0 00 03 06 D5": the local time now, the way, then the bytes in
// upper-case hex separated by single spaces.
std::string FrameLogLine(FrameWay way, std::span<const std::uint8_t> bytes);

}  // namespace ks
