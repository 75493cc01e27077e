/*
 * Runs one Modbus RTU transaction: completes the request in ExchangeBuffer, has SendAndGather send
 * it and collect the reply in GatherBuffer, then copies the reply back and checks its length and
 * CRC.
 */
#include "ModbusExchange.h"

#include <cstring>

#include "ModbusCrc.h"

namespace ks {

StatusCode ModBus(Link& link, int requestLength, int replyLength, int& received) {
    received = 0;
    // Outside these limits the frame or the gathered reply would not fit the buffers.
    if (requestLength < 1 || requestLength > 254 || replyLength < 2 || replyLength > 256) {
        link.lastExchange = {ExchangeFault::RequestTooLong, replyLength, 0};
        return NoValidReply;
    }

    std::uint8_t* const buffer = link.ExchangeBuffer.data();
    buffer[0] = static_cast<std::uint8_t>(link.DeviceAddress & 0xFF);
    AppendCrc(buffer, requestLength);
    // The CRC adds two bytes, so the longest request, 254, goes out as 256.
    const Gathered gathered = SendAndGather(link, requestLength + 2, replyLength);
    received = gathered.received;
    if (gathered.status != StatusOk) return gathered.status;

    // Comes before both checks, so the request is overwritten even when the reply is then
    // rejected.
    std::memcpy(buffer, link.GatherBuffer.data(), static_cast<std::size_t>(replyLength));
    if (received < replyLength) return NoValidReply;
    if (!FrameCrcMatches(link.GatherBuffer.data(), replyLength)) {
        link.lastExchange.fault = ExchangeFault::BadCrc;
        return NoValidReply;
    }
    return StatusOk;
}

StatusCode ModBus(Link& link, int requestLength, int replyLength) {
    int received = 0;
    return ModBus(link, requestLength, replyLength, received);
}

}  // namespace ks
