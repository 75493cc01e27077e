#include "modbus/ReplyGather.h"

#include <algorithm>

namespace ks {
namespace {

using Clock = std::chrono::steady_clock;

os::WaitOutcome WaitForInput(Link& link, std::chrono::milliseconds timeout) {
    const os::EventHandle abort = link.ExchangeOverlapped.hEvent;
    if (link.wait != nullptr) return link.wait->WaitForInput(*link.ActivePort, abort, timeout);
    return link.ActivePort->WaitReadable(timeout, abort);
}

Gathered Fail(Link& link, StatusCode status, ExchangeFault fault, int received) {
    link.lastExchange.fault = fault;
    link.lastExchange.received = received;
    return {status, received};
}

}  // namespace

StatusCode SendRequest(Link& link, int length) {
    const std::span<const std::uint8_t> request(link.ExchangeBuffer.data(),
                                                static_cast<std::size_t>(length));
    if (link.ActivePort == nullptr || link.ActivePort->Write(request) != length) {
        Fail(link, StatusPortWriteFailed, ExchangeFault::WriteFailed, 0);
        return StatusPortWriteFailed;
    }
    if (link.observer != nullptr) link.observer->FrameSent(request);
    return StatusOk;
}

Gathered SendAndGather(Link& link, int length, int replyLength, MessagePump* pump) {
    link.lastExchange = {ExchangeFault::None, replyLength, 0};
    if (SendRequest(link, length) != StatusOk) return {StatusPortWriteFailed, 0};

    const MonotonicClock& clock = *link.clock;
    const Clock::time_point deadline = clock.Now() + link.replyDeadline;
    // Bytes beyond the reply still land in the gathering area, never past it.
    const int room = static_cast<int>(link.GatherBuffer.size());
    int received = 0;
    while (received < replyLength) {
        if (pump != nullptr) pump->ProcessMessages();
        if (link.AbortFlag.load() != 0)
            return Fail(link, NoValidReply, ExchangeFault::Aborted, received);
        const int capacity =
            std::min<int>(room - received, static_cast<int>(link.ExchangeBuffer.size()) - 1);
        const long n = link.ActivePort->Read(std::span<std::uint8_t>(
            link.GatherBuffer.data() + received, static_cast<std::size_t>(capacity)));
        if (n < 0) return Fail(link, StatusPortReadFailed, ExchangeFault::ReadFailed, received);
        if (n > 0) {
            received += static_cast<int>(n);
            continue;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock.Now());
        if (left.count() <= 0) break;
        switch (WaitForInput(link, left)) {
            case os::WaitOutcome::Failed:
                return Fail(link, StatusPortReadFailed, ExchangeFault::LineHungUp, received);
            case os::WaitOutcome::Aborted:
                return Fail(link, NoValidReply, ExchangeFault::Aborted, received);
            case os::WaitOutcome::Readable:
            case os::WaitOutcome::TimedOut:
                break;
        }
    }

    link.lastExchange.received = received;
    const std::span<const std::uint8_t> gathered(link.GatherBuffer.data(),
                                                 static_cast<std::size_t>(received));
    if (received < replyLength) {
        link.lastExchange.fault =
            received == 0 ? ExchangeFault::NoReply : ExchangeFault::ShortReply;
        if (link.observer != nullptr) link.observer->ReplyMissing(gathered, link.replyDeadline);
    } else if (link.observer != nullptr) {
        link.observer->FrameReceived(gathered);
    }
    return {StatusOk, received};
}

}  // namespace ks
