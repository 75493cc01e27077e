#include "modbus/ModbusExchange.h"

#include <optional>

#include "modbus/ModbusCrc.h"

namespace ks {
namespace {

std::uint16_t Word(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

// The result before anything came back: what was asked, and for whom.
ExchangeResult Asked(Link& link, int address, const ModbusRequest& request) {
    ExchangeResult result{NoValidReply, ExchangeFault::None, {},
                          address,      request.replyLength, link.ReplyDeadline()};
    // Every function spoken here starts its data with the first register and the quantity.
    if (request.data.size() >= 4) {
        result.askedFirst = Word(request.data, 0);
        result.askedQuantity = Word(request.data, 2);
    }
    return result;
}

ExchangeResult Refused(Link& link, int address, const ModbusRequest& request, ExchangeFault fault,
                       StatusCode status) {
    ExchangeResult result = Asked(link, address, request);
    result.status = status;
    result.fault = fault;
    return result;
}

// The status of a request that did not go out: the port's write failure where the write was
// refused or the line has gone, no valid reply where the line never fell quiet or the exchange
// was stopped, the read failure where discarding what was pending failed.
StatusCode StatusOfUnsent(ExchangeFault fault) {
    switch (fault) {
        case ExchangeFault::ReadFailed:
            return StatusPortReadFailed;
        case ExchangeFault::LineBusy:
        case ExchangeFault::Aborted:
            return NoValidReply;
        default:
            return StatusPortWriteFailed;
    }
}

ExchangeResult Unsent(Link& link, int address, const ModbusRequest& request, ExchangeFault fault) {
    if (fault == ExchangeFault::LineHungUp) link.NoteLineHungUp();
    return Refused(link, address, request, fault, StatusOfUnsent(fault));
}

// Why a whole reply is not the answer to this request, or None when it is.
ExchangeFault Mismatch(const ExchangeResult& r, const ModbusRequest& request) {
    if (r.reply[0] != static_cast<std::uint8_t>(r.address & 0xFF))
        return ExchangeFault::OtherAddress;
    const auto function = static_cast<std::uint8_t>(request.function);
    if ((r.reply[1] & ~ExceptionBit) != function) return ExchangeFault::OtherFunction;
    if (r.fault == ExchangeFault::Exception) return ExchangeFault::None;
    // A sound frame of the right length can still answer another request: an instrument that
    // echoes another register may not have done the write at all.
    if (request.function == ModbusFunction::ReadHoldingRegisters) {
        return r.reply[2] == r.expected - ReadReplyOverheadBytes ? ExchangeFault::None
                                                                 : ExchangeFault::OtherCount;
    }
    if (Word(r.reply, 2) != r.askedFirst) return ExchangeFault::OtherRegister;
    if (Word(r.reply, 4) != r.askedQuantity) return ExchangeFault::OtherCount;
    return ExchangeFault::None;
}

ExchangeResult ExchangeSentByIfAny(Link& link, int address, const ModbusRequest& request,
                                   MessagePump* pump,
                                   std::optional<MonotonicClock::time_point> latest) {
    const std::vector<std::uint8_t> frame = FrameRequest(address, request);
    if (frame.empty() || request.replyLength < 2 ||
        request.replyLength > static_cast<int>(MaxFrameBytes)) {
        return Refused(link, address, request, ExchangeFault::RequestTooLong, NoValidReply);
    }
    const SentFrame sent = SendFrame(link, frame, latest);
    if (sent.fault != ExchangeFault::None) return Unsent(link, address, request, sent.fault);

    Gathered gathered = GatherReply(link, sent, request.replyLength, pump);
    if (gathered.fault == ExchangeFault::LineHungUp) link.NoteLineHungUp();
    ExchangeResult result = Asked(link, address, request);
    result.status = gathered.status;
    result.fault = gathered.fault;
    result.reply = std::move(gathered.bytes);
    if (result.status != StatusOk) return result;
    if (result.fault == ExchangeFault::None) {
        if (!FrameCrcMatches(result.reply.data(), request.replyLength)) {
            result.fault = ExchangeFault::BadCrc;
        } else if ((result.reply[1] & ExceptionBit) != 0) {
            // Whole and sound, yet a refusal all the same.
            result.fault = ExchangeFault::Exception;
        }
    }
    if (result.fault == ExchangeFault::None || result.fault == ExchangeFault::Exception) {
        const ExchangeFault mismatch = Mismatch(result, request);
        if (mismatch != ExchangeFault::None) result.fault = mismatch;
    }
    if (result.fault != ExchangeFault::None) result.status = NoValidReply;
    return result;
}

ExchangeResult BroadcastSentByIfAny(Link& link, const ModbusRequest& request,
                                    std::optional<MonotonicClock::time_point> latest) {
    const std::vector<std::uint8_t> frame = FrameRequest(BroadcastAddress, request);
    if (frame.empty()) {
        return Refused(link, BroadcastAddress, request, ExchangeFault::RequestTooLong,
                       NoValidReply);
    }
    if (const SentFrame sent = SendFrame(link, frame, latest); sent.fault != ExchangeFault::None) {
        return Unsent(link, BroadcastAddress, request, sent.fault);
    }
    ExchangeResult sent = Asked(link, BroadcastAddress, request);
    sent.status = StatusOk;
    sent.expected = 0;
    return sent;
}

}  // namespace

ExchangeResult Exchange(Link& link, int address, const ModbusRequest& request, MessagePump* pump) {
    return ExchangeSentByIfAny(link, address, request, pump, std::nullopt);
}

ExchangeResult ExchangeSentBy(Link& link, int address, const ModbusRequest& request,
                              MonotonicClock::time_point latest) {
    return ExchangeSentByIfAny(link, address, request, nullptr, latest);
}

ExchangeResult BroadcastSentBy(Link& link, const ModbusRequest& request,
                               MonotonicClock::time_point latest) {
    return BroadcastSentByIfAny(link, request, latest);
}

ExchangeResult ReadHoldingRegisters(Link& link, int address, std::uint16_t first,
                                    std::uint16_t count, MessagePump* pump) {
    return Exchange(link, address, ReadRegistersRequest(first, count), pump);
}

ExchangeResult WriteHoldingRegisters(Link& link, int address, std::uint16_t first,
                                     std::span<const std::uint16_t> values) {
    return Exchange(link, address, WriteRegistersRequest(first, values));
}

ExchangeResult WriteCoils(Link& link, int address, std::uint16_t first, std::uint16_t count,
                          std::span<const std::uint8_t> packed) {
    return Exchange(link, address, WriteCoilsRequest(first, count, packed));
}

ExchangeResult Broadcast(Link& link, const ModbusRequest& request) {
    return BroadcastSentByIfAny(link, request, std::nullopt);
}

}  // namespace ks
