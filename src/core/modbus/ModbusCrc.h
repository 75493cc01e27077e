#pragma once

#include <cstdint>

namespace ks {

// Modbus CRC-16 of `count` bytes. The result's high byte is the CRC byte sent first on the wire.
std::uint16_t CalcCRC16ModBus(std::uint16_t count, const std::uint8_t* data);

// True when the frame's first `length` bytes end in their own correct CRC.
bool FrameCrcMatches(const std::uint8_t* frame, int length);

// Writes the CRC of `length` bytes right after them, in wire order.
void AppendCrc(std::uint8_t* frame, int length);

}  // namespace ks
