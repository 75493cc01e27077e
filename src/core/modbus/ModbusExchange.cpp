#include "modbus/ModbusExchange.h"

#include <cstring>

#include "modbus/ModbusCrc.h"

namespace ks {
namespace {

// Outside these limits the frame would not fit ExchangeBuffer with its CRC.
bool RequestFits(int requestLength) {
    return requestLength >= 1 && requestLength <= 254;
}

// Puts `address` before the request and the CRC after it; gives the frame's length.
int Frame(Link& link, int address, int requestLength) {
    std::uint8_t* const buffer = link.ExchangeBuffer.data();
    buffer[0] = static_cast<std::uint8_t>(address & 0xFF);
    AppendCrc(buffer, requestLength);
    return requestLength + 2;
}

}  // namespace

StatusCode ModBus(Link& link, int requestLength, int replyLength, int& received) {
    received = 0;
    // Outside these limits the frame or the gathered reply would not fit the buffers.
    if (!RequestFits(requestLength) || replyLength < 2 || replyLength > 256) {
        link.lastExchange = {ExchangeFault::RequestTooLong, replyLength, 0};
        return NoValidReply;
    }

    std::uint8_t* const buffer = link.ExchangeBuffer.data();
    const Gathered gathered =
        SendAndGather(link, Frame(link, link.DeviceAddress, requestLength), replyLength);
    received = gathered.received;
    if (gathered.status != StatusOk) return gathered.status;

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

StatusCode ModBusBroadcast(Link& link, int requestLength) {
    if (!RequestFits(requestLength)) {
        link.lastExchange = {ExchangeFault::RequestTooLong, 0, 0};
        return NoValidReply;
    }
    link.lastExchange = {};
    return SendRequest(link, Frame(link, BroadcastAddress, requestLength));
}

}  // namespace ks
