#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

#include "line/Link.h"
#include "modbus/ExchangeResult.h"

namespace ks {

// Lets a window handle what is pending between two turns of a gathering, so that a click can
// raise the abort.
class MessagePump {
  public:
    virtual ~MessagePump() = default;
    virtual void ProcessMessages() = 0;
};

// The silence that parts two frames on the line: 3.5 characters at `baud`, at least 1.75 ms.
std::chrono::microseconds InterFrameGap(std::int32_t baud);

// Readies the line for a request: discards what is pending and, while bytes keep arriving, waits
// until none has come for the inter-frame gap, so that a late reply of an earlier exchange (or of
// an earlier run, or stray bytes of a shared line) is never read as this request's. The wait goes
// through the link's clock and wait and lasts at most the link's reply deadline (LineBusy). None
// when the line is quiet; else LineHungUp, ReadFailed, Aborted or LineBusy.
ExchangeFault QuietTheLine(Link& link);

// Quiets the line, writes `frame` on it and shows it to the observer: None, or why it was not
// sent whole (WriteFailed; LineHungUp when the line's device has gone) or not sent at all.
ExchangeFault SendFrame(Link& link, std::span<const std::uint8_t> frame);

struct Gathered {
    StatusCode status = StatusOk;  // 0, 18 (read failed) or NoValidReply (aborted)
    ExchangeFault fault = ExchangeFault::None;
    std::vector<std::uint8_t> bytes;
};

// Gathers a reply of `replyLength` bytes to a request just sent, until they are in, a whole
// exception reply is in, or the link's deadline has passed since the end of the request.
// Between turns it blocks once on the line and the abort event together, never on a timer.
// `pump`, when given, runs at every turn.
Gathered GatherReply(Link& link, int replyLength, MessagePump* pump = nullptr);

}  // namespace ks
