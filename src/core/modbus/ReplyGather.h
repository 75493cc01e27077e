#pragma once

#include <chrono>

#include "line/Link.h"

namespace ks {

// Lets a window handle what is pending between two turns of a gathering, so that a click can
// raise the abort.
class MessagePump {
  public:
    virtual ~MessagePump() = default;
    virtual void ProcessMessages() = 0;
};

struct Gathered {
    StatusCode status = StatusOk;  // 0, 18 (read failed) or NoValidReply (aborted)
    int received = 0;              // bytes now in GatherBuffer
};

// Writes `length` bytes of ExchangeBuffer on ActivePort and shows them to the observer. 16 when
// the frame did not go out whole (the fault noted in lastExchange).
StatusCode SendRequest(Link& link, int length);

// Sends `length` bytes of ExchangeBuffer on ActivePort and gathers the reply into GatherBuffer
// until `replyLength` bytes are in or the link's replyDeadline has passed since the end of the
// request. Between turns it blocks once on the line and the abort event together, never on a
// timer. Status 16 when the request did not go out whole. `pump`, when given, runs at every turn.
Gathered SendAndGather(Link& link, int length, int replyLength, MessagePump* pump = nullptr);

}  // namespace ks
