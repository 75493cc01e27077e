#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace ks::sim {

enum class Direction { Received, Sent };

// "HH:MM:SS.mmm <- 01 03 0E E0 00 03 06 D5": local time, "<-" for a frame received and "->"
// for one sent, then the bytes in upper-case hex separated by single spaces.
std::string FrameLogLine(Direction direction, std::span<const std::uint8_t> bytes);

// "HH:MM:SS.mmm !! request at 2400 bit/s, instrument at 9600: not understood, no reply": a
// request sent at another speed than the instrument's own.
std::string SpeedMismatchLogLine(std::int32_t heardBaud, std::int32_t ownBaud);

// Writes one line and flushes it; nothing when `out` is null.
void WriteFrameLog(std::FILE* out, Direction direction, std::span<const std::uint8_t> bytes);
void WriteLogLine(std::FILE* out, const std::string& line);

}  // namespace ks::sim
