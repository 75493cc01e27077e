/*
 * Translates between four-byte time words and the registers that hold them. The writes only build
 * requests, which the caller sends; the reads run the exchange themselves and hand back its
 * result, touching their outputs only on success.
 */
#include "instrument/ClockRegisters.h"

#include <array>

#include "instrument/RegisterMap.h"
#include "modbus/ModbusExchange.h"

namespace ks {
namespace {

// The word's bytes go least significant first across its two registers, each register high
// byte first on the wire.
std::array<std::uint16_t, 2> TimeWordRegisters(const DeviceTimeBytes& w) {
    // Bytes 0x12, 0x34 become register 0x1234, which goes out high byte first, so the word's bytes
    // keep their order on the wire.
    return {static_cast<std::uint16_t>(w[0] << 8 | w[1]),
            static_cast<std::uint16_t>(w[2] << 8 | w[3])};
}

// The span must hold at least four bytes: nothing here checks its length.
DeviceTimeBytes TimeWordFrom(std::span<const std::uint8_t> registers) {
    return {registers[0], registers[1], registers[2], registers[3]};
}

}  // namespace

ModbusRequest ClockWriteRequest(const DeviceTimeBytes& word) {
    return WriteRegistersRequest(reg::Clock, TimeWordRegisters(word));
}

ModbusRequest LastSettingWriteRequest(const DeviceTimeBytes& word) {
    return WriteRegistersRequest(reg::LastSetting, TimeWordRegisters(word));
}

ModbusRequest CorrectionCodeWriteRequest(int code) {
    // Only the low eight bits are kept, so a code outside 0..255 wraps: 256 would be written as 0.
    const std::array<std::uint16_t, 1> value = {static_cast<std::uint16_t>(code & 0xFF)};
    return WriteRegistersRequest(reg::CorrectionCode, value);
}

ExchangeResult ReadClockAndCode(Link& link, int address, DeviceTimeBytes& word, int& code) {
    ExchangeResult read = ReadHoldingRegisters(link, address, reg::Clock, reg::ClockWithCode);
    if (read.Ok()) {
        const std::span<const std::uint8_t> registers = read.RegisterBytes();
        word = TimeWordFrom(registers);
        // The code is the low byte of the third register, after the word's four bytes; the high
        // byte, registers[4], is ignored.
        code = registers[5];
    }
    return read;
}

ExchangeResult ReadLastSetting(Link& link, int address, DeviceTimeBytes& word) {
    ExchangeResult read =
        ReadHoldingRegisters(link, address, reg::LastSetting, reg::TimeWordRegisters);
    if (read.Ok()) word = TimeWordFrom(read.RegisterBytes());
    return read;
}

}  // namespace ks
