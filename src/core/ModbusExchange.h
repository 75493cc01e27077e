#pragma once

#include <array>
#include <chrono>
#include <cstdint>

#include "SharedState.h"

namespace ks {

// How long a reply may take after the end of the request: 0.00002 day.
inline constexpr double ReplyDeadline = 0.00002;
inline constexpr std::chrono::milliseconds ReplyDeadlineDuration{1728};

// One Modbus RTU transaction on ActivePort. The caller has put the request's function code and
// data into buffer bytes 1..N-1; the address byte and the CRC are added here. Gathers the reply
// until E bytes are in or the deadline passes, copies E gathered bytes back into the buffer and
// checks their CRC. Returns 0, 16 (write failed), 18 (read failed) or NoValidReply.
StatusCode ModBus(std::array<std::uint8_t, 256>& buffer, int requestLength, int replyLength,
                  int& received);
StatusCode ModBus(std::array<std::uint8_t, 256>& buffer, int requestLength, int replyLength);

// Sleeps on ActivePort until input arrives, `deadline` passes or `slice` ends, so that a
// gathering loop never spins. False when the port failed (it has hung up, say).
bool WaitForPortInput(std::chrono::steady_clock::time_point deadline,
                      std::chrono::milliseconds slice);

// True when the frame's first `length` bytes end in their own correct CRC.
bool FrameCrcMatches(const std::uint8_t* frame, int length);

// Writes the CRC of `length` bytes right after them, in wire order.
void AppendCrc(std::uint8_t* frame, int length);

}  // namespace ks
