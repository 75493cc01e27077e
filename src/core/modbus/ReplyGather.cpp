#include "modbus/ReplyGather.h"

#include <algorithm>
#include <array>

#include "line/LineSpeeds.h"
#include "line/WireTime.h"
#include "modbus/ModbusCrc.h"
#include "modbus/ModbusRequest.h"

namespace ks {
namespace {

// Each turn takes what a read returns at once, at most this much.
constexpr std::size_t ReadChunk = 255;
// Bytes beyond a reply still land here, never past it.
constexpr std::size_t GatherRoom = 2048;
// The longest reply this system asks for: a channel block's eight registers.
constexpr int LongestAskedReplyBytes = 5 + 2 * 8;
// How long an instrument may take to start its reply once the request is in.
constexpr std::chrono::microseconds InstrumentTurnaround{20'000};
constexpr std::chrono::microseconds LongestFreshLineQuiet{100'000};

os::WaitOutcome WaitForInput(Link& link, std::chrono::milliseconds timeout) {
    if (link.Wait() != nullptr) {
        return link.Wait()->WaitForInput(*link.ActivePort(), link.AbortEvent(), timeout);
    }
    return link.ActivePort()->WaitReadable(timeout, link.AbortEvent());
}

// A master knows an exception reply by its function byte and takes it as soon as its five
// bytes are in, instead of waiting out the deadline for a reply that will not come.
bool WholeExceptionReply(std::span<const std::uint8_t> gathered) {
    return gathered.size() >= ExceptionReplyLength && (gathered[1] & ExceptionBit) != 0 &&
           FrameCrcMatches(gathered.data(), ExceptionReplyLength);
}

}  // namespace

std::chrono::microseconds InterFrameGap(std::int32_t baud) {
    constexpr std::chrono::microseconds Shortest{1750};
    // Seven characters' time halved: 3.5 characters.
    return std::max(Shortest, WireTime(7, baud) / 2);
}

std::chrono::microseconds FreshLineQuiet(std::int32_t baud) {
    return std::min(LongestFreshLineQuiet,
                    WireTime(LongestAskedReplyBytes, baud) + InstrumentTurnaround);
}

ExchangeFault QuietTheLine(Link& link) {
    Transport& port = *link.ActivePort();
    std::array<std::uint8_t, ReadChunk> discarded{};
    long n = port.Read(discarded);
    if (n < 0) return ExchangeFault::ReadFailed;
    const bool fresh = link.FreshLine();
    // Nothing pending on a line already in use: the request goes out at once, as it always did.
    if (n == 0 && !fresh) return ExchangeFault::None;

    const MonotonicClock& clock = link.Monotonic();
    const auto gap = fresh
                         ? std::max(InterFrameGap(link.BaudRate()), FreshLineQuiet(link.BaudRate()))
                         : InterFrameGap(link.BaudRate());
    // The quiet is awaited for the reply's deadline at most (or the fresh line's own quiet,
    // where a short --timeout is shorter), and a quiet that could only come after it is no quiet:
    // bytes just before the end would otherwise hold the request past it.
    // One reading for both: a clock read twice has moved on, and a deadline shorter than the
    // fresh line's quiet would then leave the quiet ending just past the end.
    const MonotonicClock::time_point start = clock.Now();
    const MonotonicClock::time_point giveUp =
        start + std::max<std::chrono::microseconds>(link.ReplyDeadline(), gap);
    MonotonicClock::time_point lastByte = start;
    for (;;) {
        n = port.Read(discarded);
        if (n < 0) return ExchangeFault::ReadFailed;
        const MonotonicClock::time_point now = clock.Now();
        if (n > 0) {
            lastByte = now;
            if (now >= giveUp) return ExchangeFault::LineBusy;
            continue;
        }
        const auto quiet = now - lastByte;
        if (quiet < gap && lastByte + gap > giveUp) return ExchangeFault::LineBusy;
        if (quiet >= gap) {
            link.NoteLineQuieted();
            return ExchangeFault::None;
        }
        switch (WaitForInput(link, std::chrono::ceil<std::chrono::milliseconds>(gap - quiet))) {
            case os::WaitOutcome::Failed:
                return ExchangeFault::LineHungUp;
            case os::WaitOutcome::Aborted:
                return ExchangeFault::Aborted;
            case os::WaitOutcome::Readable:
            case os::WaitOutcome::TimedOut:
                break;
        }
    }
}

SentFrame SendFrame(Link& link, std::span<const std::uint8_t> frame,
                    std::optional<MonotonicClock::time_point> latest) {
    SentFrame sent{ExchangeFault::None, {}, static_cast<int>(frame.size())};
    Transport* const port = link.ActivePort();
    if (port == nullptr) {
        sent.fault = ExchangeFault::WriteFailed;
        return sent;
    }
    sent.fault = QuietTheLine(link);
    if (sent.fault != ExchangeFault::None) return sent;
    sent.writeBegan = link.Monotonic().Now();
    // A frame whose moment has passed while the line fell quiet would only mislead.
    if (latest && sent.writeBegan > *latest) {
        sent.fault = ExchangeFault::LineBusy;
        return sent;
    }
    const long written = port->Write(frame);
    if (written == os::WriteLineGone) {
        sent.fault = ExchangeFault::LineHungUp;
    } else if (written != static_cast<long>(frame.size())) {
        sent.fault = ExchangeFault::WriteFailed;
    } else if (link.Observer() != nullptr) {
        link.Observer()->FrameSent(frame);
    }
    return sent;
}

MonotonicClock::time_point SoonestWholeReply(const Link& link, const SentFrame& request,
                                             int replyBytes) {
    const Transport* const port = link.ActivePort();
    const std::int32_t baud =
        port == nullptr || port->SetsItsSpeed() ? link.BaudRate() : SpeedTable[SpeedItemCount - 1];
    return request.writeBegan + WireTime(request.bytes, baud) + WireTime(replyBytes, baud);
}

Gathered GatherReply(Link& link, const SentFrame& request, int replyLength, MessagePump* pump) {
    const MonotonicClock& clock = link.Monotonic();
    const MonotonicClock::time_point deadline = clock.Now() + link.ReplyDeadline();
    std::array<std::uint8_t, GatherRoom> room{};
    std::size_t received = 0;
    const auto gathered = [&] {
        return std::vector<std::uint8_t>(room.begin(), room.begin() + received);
    };

    while (received < static_cast<std::size_t>(replyLength)) {
        if (pump != nullptr) pump->ProcessMessages();
        if (link.AbortRequested()) return {NoValidReply, ExchangeFault::Aborted, gathered()};
        const std::size_t capacity = std::min(ReadChunk, room.size() - received);
        const long n =
            link.ActivePort()->Read(std::span<std::uint8_t>(room.data() + received, capacity));
        if (n < 0) return {StatusPortReadFailed, ExchangeFault::ReadFailed, gathered()};
        if (n > 0) {
            received += static_cast<std::size_t>(n);
            const bool exception = WholeExceptionReply({room.data(), received});
            if (!exception && received < static_cast<std::size_t>(replyLength)) continue;
            const int whole = exception ? ExceptionReplyLength : replyLength;
            if (clock.Now() < SoonestWholeReply(link, request, whole)) {
                // Whole before this request could have been answered: not its reply.
                received = 0;
                continue;
            }
            if (exception) break;
            continue;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock.Now());
        if (left.count() <= 0) break;
        switch (WaitForInput(link, left)) {
            case os::WaitOutcome::Failed:
                return {StatusPortReadFailed, ExchangeFault::LineHungUp, gathered()};
            case os::WaitOutcome::Aborted:
                return {NoValidReply, ExchangeFault::Aborted, gathered()};
            case os::WaitOutcome::Readable:
            case os::WaitOutcome::TimedOut:
                break;
        }
    }

    Gathered result{StatusOk, ExchangeFault::None, gathered()};
    LinkObserver* const observer = link.Observer();
    if (WholeExceptionReply(result.bytes)) {
        result.fault = ExchangeFault::Exception;
        if (observer != nullptr) observer->FrameReceived(result.bytes);
    } else if (received < static_cast<std::size_t>(replyLength)) {
        result.fault = received == 0 ? ExchangeFault::NoReply : ExchangeFault::ShortReply;
        if (observer != nullptr) observer->ReplyMissing(result.bytes, link.ReplyDeadline());
    } else if (observer != nullptr) {
        observer->FrameReceived(result.bytes);
    }
    return result;
}

}  // namespace ks
