#include "instrument/ChannelBlock.h"

#include <array>

#include "instrument/RegisterMap.h"
#include "modbus/ModbusExchange.h"

namespace ks {

std::uint8_t ChannelBlockChecksum(const std::uint8_t* block) {
    unsigned sum = 0;
    for (int i = 1; i <= 13; ++i) sum += block[i];
    return static_cast<std::uint8_t>(~sum & 0xFF);
}

ExchangeResult ReadChannelBlock(Link& link, int address, std::uint8_t channel, MessagePump& pump) {
    ExchangeResult read = ReadHoldingRegisters(link, address, reg::ChannelBlock(channel),
                                               reg::ChannelRegisters, &pump);
    // A block is taken only as a reply of its own length: bytes running on past it mean the
    // frame was not this block alone.
    if (read.Ok() && read.Received() != read.expected) {
        read.status = NoValidReply;
        read.fault = ExchangeFault::LongReply;
    }
    return read;
}

ExchangeResult WriteSensorBreakSwitches(Link& link, int address, bool on) {
    const std::uint8_t switches = on ? 0xFF : 0x00;
    const std::array<std::uint8_t, 2> packed = {switches, switches};
    return WriteCoils(link, address, reg::SensorBreakSwitches, reg::SensorBreakSwitchCount, packed);
}

}  // namespace ks
