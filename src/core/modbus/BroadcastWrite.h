#pragma once

#include <chrono>
#include <cstdint>

#include "modbus/ModbusExchange.h"

namespace ks {

// How long a master keeps the line quiet after a broadcast, beyond the frame's own time on it,
// so that every instrument has acted on the request before the next one arrives. Modbus's
// serial line guide puts this turnaround delay at 100 to 200 ms; a register write is the
// lightest request an instrument acts on, so the shortest is enough.
inline constexpr std::chrono::milliseconds BroadcastTurnaround{100};

// The frame's time on the line at `baud` plus the turnaround.
std::chrono::microseconds BroadcastTurnaroundDelay(int frameBytes, std::int32_t baud);

}  // namespace ks
