#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace ks {

// The Modbus functions this system speaks.
enum class ModbusFunction : std::uint8_t {
    ReadHoldingRegisters = 0x03,
    WriteMultipleCoils = 0x0F,
    WriteMultipleRegisters = 0x10,
};

// A reply's function byte with this bit set is an exception reply of five bytes: address,
// function, exception code, CRC.
inline constexpr std::uint8_t ExceptionBit = 0x80;
inline constexpr int ExceptionReplyLength = 5;

// The Modbus broadcast address: every instrument on the line applies the request and none
// answers it.
inline constexpr int BroadcastAddress = 0;

// A request before it is framed: its function, the data after the function code, and how long
// the whole reply is (address and CRC included).
struct ModbusRequest {
    ModbusFunction function = ModbusFunction::ReadHoldingRegisters;
    std::vector<std::uint8_t> data;
    int replyLength = 0;
};

// Function 3: `count` holding registers from `first`.
ModbusRequest ReadRegistersRequest(std::uint16_t first, std::uint16_t count);
// Function 16: `values` into the holding registers from `first`, each high byte first.
ModbusRequest WriteRegistersRequest(std::uint16_t first, std::span<const std::uint16_t> values);
// Function 15: `count` coils from `first`, `packed` eight to a byte, lowest coil first.
ModbusRequest WriteCoilsRequest(std::uint16_t first, std::uint16_t count,
                                std::span<const std::uint8_t> packed);

// Address, function, byte count and CRC: what a read's reply carries beside its registers.
inline constexpr int ReadReplyOverheadBytes = 5;

// The largest frame a Modbus RTU line carries.
inline constexpr std::size_t MaxFrameBytes = 256;

// The request on the wire: `address` (its low byte), the function, the data and the CRC. Empty
// when it would not fit a frame.
std::vector<std::uint8_t> FrameRequest(int address, const ModbusRequest& request);

}  // namespace ks
