#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>

#include "CommandHost.h"
#include "CommandMessage.h"
#include "Link.h"

namespace ks {

// The Modbus broadcast address: every instrument on the line applies the request and none
// answers it.
inline constexpr int BroadcastAddress = 0;

// How long a master keeps the line quiet after a broadcast, beyond the frame's own time on it,
// so that every instrument has acted on the request before the next one arrives. Modbus's
// serial line guide puts this turnaround delay at 100 to 200 ms; a register write is the
// lightest request an instrument acts on, so the shortest is enough.
inline constexpr std::chrono::milliseconds BroadcastTurnaround{100};

// The frame's time on the line at `baud` plus the turnaround.
std::chrono::microseconds BroadcastTurnaroundDelay(int frameBytes, std::int32_t baud);

// One broadcast of a command: puts `request` after address 0, adds the CRC, writes the frame
// on the line's port and lets the turnaround pass through the host's Pause. No reply is
// awaited, for none may come. 0, or 16 when the frame did not go out whole.
StatusCode RunCommandBroadcast(Link& link, CommandHost& host, const LineChoice& line,
                               std::initializer_list<std::uint8_t> request);

}  // namespace ks
