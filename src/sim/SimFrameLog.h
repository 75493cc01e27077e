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

// Writes one line and flushes it; nothing when `out` is null.
void WriteFrameLog(std::FILE* out, Direction direction, std::span<const std::uint8_t> bytes);

}  // namespace ks::sim
