#pragma once

// The instrument's measuring channels as the line carries them: a channel's block of eight
// registers, and the sensor-break switches.

#include <cstdint>

#include "line/Link.h"
#include "modbus/ReplyGather.h"

namespace ks {

inline constexpr int ChannelCount = 16;
inline constexpr int ChannelValueCount = 3;
inline constexpr int ChannelBlockSize = 16;
inline constexpr int ChannelReplyLength = 21;

// Reads one channel block from the link's ActivePort: 0 with the block in ExchangeBuffer bytes
// 0..15, 16 when the request did not go out whole, 18 when a read failed, NoValidReply for no
// reply, a reply of any length but 21 bytes, a bad CRC, or AbortFlag found set.
StatusCode ReadChannelBlock(Link& link, std::uint8_t channel, MessagePump& pump);

// Writes the 16 sensor-break switches, all on or all off.
StatusCode WriteSensorBreakSwitches(Link& link, bool on);

// Complement of the 8-bit sum of block bytes 1..13.
std::uint8_t ChannelBlockChecksum(const std::uint8_t* block);

}  // namespace ks
