#pragma once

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

// Writes `frame` on the link's line and shows it to the observer: 0, or 16 when it did not go
// out whole.
StatusCode SendFrame(Link& link, std::span<const std::uint8_t> frame);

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
