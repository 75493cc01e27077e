#pragma once

#include <cstdint>

namespace ks {

// Modbus CRC-16 of `count` bytes. The result's high byte is the CRC byte sent first on the wire.
std::uint16_t CalcCRC16ModBus(std::uint16_t count, const std::uint8_t* data);

}  // namespace ks
