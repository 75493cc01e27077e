#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "line/Link.h"
#include "modbus/ExchangeResult.h"

namespace ks {

// The speeds a line's measured round trips tell apart. Above the fastest, a frame's time on the
// wire is within the aligned write's bound whichever speed it is.
inline constexpr std::int32_t MeasurableLineSpeeds[] = {2400, 4800, 9600, 19200, 38400};

// Which of MeasurableLineSpeeds a line has, from the round trips of replies `extraBytes` longer
// than others: the difference of the quickest of each against extraBytes x 11 / speed, nearest
// by ratio; a faster line shows as the fastest. None without a round trip of each kind, or
// when the longer ones were no slower.
std::optional<std::int32_t> LineSpeedFromRoundTrips(
    std::span<const std::chrono::microseconds> shorter,
    std::span<const std::chrono::microseconds> longer, int extraBytes);

// Over a line whose speed this computer cannot set (a raw TCP line through a device server):
// the speed the instrument at `address` answers at, from reads of a short and of a long reply;
// none when the reads failed, and the speed the tool was given then stands. A read that met the
// line hung up ends the measuring and is kept, for the command to report as its own.
struct LineSpeedMeasurement {
    std::optional<std::int32_t> speed;
    std::optional<ExchangeResult> lineGone;
};
LineSpeedMeasurement MeasureLineSpeed(Link& link, int address);

// What the operator is told of a line found at `measured` bit/s when `chosen` was asked for.
std::string LineSpeedNoticeText(std::int32_t measured, std::int32_t chosen);

}  // namespace ks
