#pragma once

#include <cstdint>
#include <span>

#include "line/Link.h"
#include "modbus/ExchangeResult.h"
#include "modbus/ModbusRequest.h"
#include "modbus/ReplyGather.h"

namespace ks {

// One Modbus RTU transaction on the link's line: frames `request` for `address`, sends it and
// gathers the reply until it is whole, a whole exception reply is in, or the deadline passes.
// A reply counts only with a good CRC and the address and function asked. The status is 0, 16
// (the request did not go out whole), 18 (the line failed) or NoValidReply; the result keeps
// every byte that came.
ExchangeResult Exchange(Link& link, int address, const ModbusRequest& request,
                        MessagePump* pump = nullptr);

// The typed forms.
ExchangeResult ReadHoldingRegisters(Link& link, int address, std::uint16_t first,
                                    std::uint16_t count, MessagePump* pump = nullptr);
ExchangeResult WriteHoldingRegisters(Link& link, int address, std::uint16_t first,
                                     std::span<const std::uint16_t> values);
ExchangeResult WriteCoils(Link& link, int address, std::uint16_t first, std::uint16_t count,
                          std::span<const std::uint8_t> packed);

// The same request to every instrument: framed after the broadcast address and sent; no reply
// is awaited, for none may come. 0 or 16.
ExchangeResult Broadcast(Link& link, const ModbusRequest& request);

// Exchange and Broadcast for a request worth sending only up to `latest` on the link's clock: one
// that the line's quieting held past it is not sent at all (LineBusy, status NoValidReply).
ExchangeResult ExchangeSentBy(Link& link, int address, const ModbusRequest& request,
                              MonotonicClock::time_point latest);
ExchangeResult BroadcastSentBy(Link& link, const ModbusRequest& request,
                               MonotonicClock::time_point latest);

}  // namespace ks
