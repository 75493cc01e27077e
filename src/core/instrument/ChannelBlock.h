#pragma once

// The instrument's measuring channels as the line carries them: a channel's block of eight
// registers, and the sensor-break switches.

#include <cstdint>

#include "line/Link.h"
#include "modbus/ExchangeResult.h"
#include "modbus/ReplyGather.h"

namespace ks {

inline constexpr int ChannelCount = 16;
inline constexpr int ChannelValueCount = 3;
inline constexpr int ChannelBlockSize = 16;
inline constexpr int ChannelReplyLength = 21;

// Reads channel c's block (function 3, eight registers): the block is the read's RegisterBytes.
ExchangeResult ReadChannelBlock(Link& link, int address, std::uint8_t channel, MessagePump& pump);

// Writes the 16 sensor-break switches, all on or all off.
ExchangeResult WriteSensorBreakSwitches(Link& link, int address, bool on);

// Complement of the 8-bit sum of block bytes 1..13.
std::uint8_t ChannelBlockChecksum(const std::uint8_t* block);

}  // namespace ks
