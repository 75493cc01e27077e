#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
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

// How long a line just opened must stay silent before its first request: a reply that an earlier
// run asked for may still be on its way, and would pass for this request's. The longest reply
// this system asks for, on the wire at `baud`, and the instrument's turnaround; at most 100 ms.
std::chrono::microseconds FreshLineQuiet(std::int32_t baud);

// Readies the line for a request: discards what is pending and, while bytes keep arriving, waits
// until none has come for the inter-frame gap, so that a late reply of an earlier exchange (or of
// an earlier run, or stray bytes of a shared line) is never read as this request's. On a line
// just opened it waits for FreshLineQuiet even when nothing is pending yet. The wait goes
// through the link's clock and wait and lasts at most the link's reply deadline (LineBusy). None
// when the line is quiet; else LineHungUp, ReadFailed, Aborted or LineBusy.
ExchangeFault QuietTheLine(Link& link);

// A request handed to the line: whether it went, and when its write began on the link's clock.
struct SentFrame {
    ExchangeFault fault = ExchangeFault::None;
    MonotonicClock::time_point writeBegan{};
    int bytes = 0;
};

// Quiets the line, writes `frame` on it and shows it to the observer: fault None, or why it was
// not sent whole (WriteFailed; LineHungUp when the line's device has gone) or not sent at all. A
// frame that is worth sending only up to `latest` (on the link's clock) is not sent when the
// line fell quiet after it: LineBusy, with nothing written.
SentFrame SendFrame(Link& link, std::span<const std::uint8_t> frame,
                    std::optional<MonotonicClock::time_point> latest = {});

// The soonest a reply of `replyBytes` to `request` can be whole: the instrument hears the request
// out before it answers, so both frames cross the line after the write began. The line's speed
// where it sets one; the fastest speed where a server's port sets it (raw TCP), for there the
// chosen one may be slower than the line's.
MonotonicClock::time_point SoonestWholeReply(const Link& link, const SentFrame& request,
                                             int replyBytes);

struct Gathered {
    StatusCode status = StatusOk;  // 0, 18 (read failed) or NoValidReply (aborted)
    ExchangeFault fault = ExchangeFault::None;
    std::vector<std::uint8_t> bytes;
};

// Gathers a reply of `replyLength` bytes to `request`, just sent, until they are in, a whole
// exception reply is in, or the link's deadline has passed since the end of the request. A reply
// whole before SoonestWholeReply was on its way before the request could be heard (an earlier
// exchange's or an earlier run's, alike in every byte): it is dropped and the gathering goes on.
// Between turns it blocks once on the line and the abort event together, never on a timer.
// `pump`, when given, runs at every turn.
Gathered GatherReply(Link& link, const SentFrame& request, int replyLength,
                     MessagePump* pump = nullptr);

}  // namespace ks
