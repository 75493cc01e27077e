#include "instrument/ChannelBlock.h"

#include <cstring>

#include "modbus/ModbusCrc.h"
#include "modbus/ModbusExchange.h"

namespace ks {

std::uint8_t ChannelBlockChecksum(const std::uint8_t* block) {
    unsigned sum = 0;
    for (int i = 1; i <= 13; ++i) sum += block[i];
    return static_cast<std::uint8_t>(~sum & 0xFF);
}

StatusCode ReadChannelBlock(Link& link, std::uint8_t channel, MessagePump& pump) {
    std::uint8_t* const buffer = link.ExchangeBuffer.data();
    buffer[0] = static_cast<std::uint8_t>(link.DeviceAddress & 0xFF);
    buffer[1] = 0x03;
    buffer[2] = 0x7F;
    buffer[3] = static_cast<std::uint8_t>(channel * 8);
    buffer[4] = 0x00;
    buffer[5] = 0x08;
    AppendCrc(buffer, 6);
    const Gathered gathered = SendAndGather(link, 8, ChannelReplyLength, &pump);
    if (gathered.status != StatusOk) return gathered.status;

    std::memcpy(buffer, link.GatherBuffer.data() + 3, ChannelBlockSize);
    if (gathered.received != ChannelReplyLength) return NoValidReply;
    if (!FrameCrcMatches(link.GatherBuffer.data(), ChannelReplyLength)) {
        link.lastExchange.fault = ExchangeFault::BadCrc;
        return NoValidReply;
    }
    return StatusOk;
}

StatusCode WriteSensorBreakSwitches(Link& link, bool on) {
    const std::uint8_t switches = on ? 0xFF : 0x00;
    std::uint8_t* const buffer = link.ExchangeBuffer.data();
    buffer[1] = 0x0F;
    buffer[2] = 0x09;
    buffer[3] = 0x60;
    buffer[4] = 0x00;
    buffer[5] = 0x10;
    buffer[6] = 0x02;
    buffer[7] = switches;
    buffer[8] = switches;
    return ModBus(link, 9, 8);
}

}  // namespace ks
