#pragma once

// The link to one instrument line: the state that the port table, the exchange and the commands
// share, as one object that each face owns and hands to what it runs. Callers set DeviceAddress,
// ActivePort and AbortFlag right before each exchange.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "line/LineWait.h"
#include "line/StatusCode.h"
#include "line/Transport.h"

namespace ks {

inline constexpr int PortCount = 32;

// How long a reply may take after the end of the request: 0.00002 day.
inline constexpr double ReplyDeadline = 0.00002;
inline constexpr std::chrono::milliseconds ReplyDeadlineDuration{1728};

struct PortRecord {
    std::unique_ptr<Transport> handle;  // the open line; empty while closed
    StatusCode status = StatusOk;       // result of the last opening; kept after the close
    int systemError = 0;                // the system's reason for that result
    std::string path;                   // the device that opening tried
};

// The exchange's I/O context: the event and the record's four words, which a command creates
// after its port is open and releases when its exchanges are done. The event is the abort
// signal that every wait of the exchange watches.
struct TOverlapped {
    std::uint32_t Internal = 0;
    std::uint32_t InternalHigh = 0;
    std::uint32_t Offset = 0;
    std::uint32_t OffsetHigh = 0;
    os::EventHandle hEvent = os::InvalidEvent;
};

// What went wrong in the last exchange, beside its status code.
enum class ExchangeFault {
    None,
    RequestTooLong,  // refused before anything was sent
    WriteFailed,
    ReadFailed,
    LineHungUp,
    Aborted,
    NoReply,     // nothing at all before the deadline
    ShortReply,  // some bytes, not all, before the deadline
    BadCrc,
};

struct ExchangeDetail {
    ExchangeFault fault = ExchangeFault::None;
    int expected = 0;  // bytes the reply should have had
    int received = 0;
};

// Sees every frame the link sends and gathers, for a trace.
class LinkObserver {
  public:
    virtual ~LinkObserver() = default;
    virtual void FrameSent(std::span<const std::uint8_t> frame) = 0;
    virtual void FrameReceived(std::span<const std::uint8_t> frame) = 0;
    // The deadline passed with `received` gathered (possibly nothing).
    virtual void ReplyMissing(std::span<const std::uint8_t> received,
                              std::chrono::milliseconds waited) = 0;
};

using PortOpener = std::function<PortOpening(int comNumber, std::int32_t baud)>;

class Link {
  public:
    Link() = default;
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;
    ~Link();

    // Port table.
    std::array<PortRecord, PortCount> PortTable{};
    std::uint32_t RequestedPorts = 0;
    std::uint32_t OpenedPorts = 0;
    std::int32_t BaudRate = 9600;

    // Exchange.
    std::array<std::uint8_t, 256> ExchangeBuffer{};
    std::array<std::uint8_t, 2048> GatherBuffer{};
    std::int32_t DeviceAddress = 0;
    Transport* ActivePort = nullptr;
    std::atomic<std::int32_t> AbortFlag{0};  // may be raised from another thread by Abort()
    TOverlapped ExchangeOverlapped{};
    // The window's commands wait the full deadline; a scan of a whole line asks for less.
    std::chrono::milliseconds replyDeadline = ReplyDeadlineDuration;

    // Where the link reaches its lines and its time; tests put an in-memory line here.
    PortOpener openPort = OpenSerialTransport;
    const MonotonicClock* clock = &SteadyMonotonicClock();
    LineWait* wait = nullptr;  // none: block on the line itself
    LinkObserver* observer = nullptr;
    ExchangeDetail lastExchange;

    // Stops a running exchange: it ends as NoValidReply at once.
    void Abort();
    // Before each exchange.
    void ClearAbort();
};

}  // namespace ks
