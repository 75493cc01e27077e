/*
 * Builds Modbus requests in two stages. A builder lays out the data after the function code and
 * works out the whole reply's length, then FrameRequest adds address, function and CRC. The
 * builders check no sizes; only FrameRequest refuses what is too long.
 */
#include "modbus/ModbusRequest.h"

#include "modbus/ModbusCrc.h"

namespace ks {
namespace {

// Address, function, first, quantity, CRC: a write's whole reply.
constexpr int WriteReplyLength = 8;

void PutWord(std::vector<std::uint8_t>& data, std::uint16_t word) {
    data.push_back(static_cast<std::uint8_t>(word >> 8));
    data.push_back(static_cast<std::uint8_t>(word & 0xFF));
}

}  // namespace

ModbusRequest ReadRegistersRequest(std::uint16_t first, std::uint16_t count) {
    // Two bytes per register: asking for 8 gives a reply length of 5 + 16 = 21.
    ModbusRequest request{
        ModbusFunction::ReadHoldingRegisters, {}, ReadReplyOverheadBytes + 2 * count};
    PutWord(request.data, first);
    PutWord(request.data, count);
    return request;
}

ModbusRequest WriteRegistersRequest(std::uint16_t first, std::span<const std::uint16_t> values) {
    ModbusRequest request{ModbusFunction::WriteMultipleRegisters, {}, WriteReplyLength};
    PutWord(request.data, first);
    PutWord(request.data, static_cast<std::uint16_t>(values.size()));
    // The cast cannot cut the count in a framed request: FrameRequest takes at most 123 values,
    // 246 bytes.
    request.data.push_back(static_cast<std::uint8_t>(2 * values.size()));
    for (const std::uint16_t value : values) PutWord(request.data, value);
    return request;
}

ModbusRequest WriteCoilsRequest(std::uint16_t first, std::uint16_t count,
                                std::span<const std::uint8_t> packed) {
    ModbusRequest request{ModbusFunction::WriteMultipleCoils, {}, WriteReplyLength};
    PutWord(request.data, first);
    PutWord(request.data, count);
    // Nothing compares `count` with `packed`, so the caller must match them: 10 coils take 2
    // bytes.
    request.data.push_back(static_cast<std::uint8_t>(packed.size()));
    request.data.insert(request.data.end(), packed.begin(), packed.end());
    return request;
}

std::vector<std::uint8_t> FrameRequest(int address, const ModbusRequest& request) {
    // Four bytes for address, function and CRC leave room for 252 of data.
    if (request.data.size() + 4 > MaxFrameBytes) return {};
    std::vector<std::uint8_t> frame;
    frame.reserve(request.data.size() + 4);
    frame.push_back(static_cast<std::uint8_t>(address & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(request.function));
    frame.insert(frame.end(), request.data.begin(), request.data.end());
    // Makes room for the CRC, which the length passed next leaves out.
    frame.resize(frame.size() + 2);
    AppendCrc(frame.data(), static_cast<int>(frame.size()) - 2);
    return frame;
}

}  // namespace ks
