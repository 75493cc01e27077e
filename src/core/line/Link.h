#pragma once

// The link to one instrument line: the port table, the line the exchanges use, their deadline,
// clock and wait, and the abort event, owned by the face that runs a command and handed to it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "line/LineWait.h"
#include "line/PortTable.h"
#include "line/StatusCode.h"
#include "line/Transport.h"
#include "time/Clocks.h"

namespace ks {

// How long a reply may take after the end of the request: 0.00002 day.
inline constexpr std::chrono::milliseconds ReplyDeadlineDuration{1728};

// Sees every frame the link sends and gathers, for a trace.
class LinkObserver {
  public:
    virtual ~LinkObserver() = default;
    virtual void FrameSent(std::span<const std::uint8_t> frame) = 0;
    virtual void FrameReceived(std::span<const std::uint8_t> frame) = 0;
    // The deadline passed with `received` gathered (possibly nothing).
    virtual void ReplyMissing(std::span<const std::uint8_t> received,
                              std::chrono::milliseconds waited) = 0;
    // A line through a serial device server was made: the connection and what it confirmed.
    virtual void LineOpened(const std::string& /*how*/) {}
};

class Link {
  public:
    Link() = default;
    explicit Link(PortOpener openPort) : ports_(std::move(openPort)) {}
    explicit Link(WaitingPortOpener openPort) : ports_(std::move(openPort)) {}
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;
    ~Link();

    PortTable& Ports() { return ports_; }
    const PortTable& Ports() const { return ports_; }
    // The speed the next opening applies.
    std::int32_t BaudRate() const { return ports_.BaudRate(); }
    void SetBaudRate(std::int32_t baud) { ports_.SetBaudRate(baud); }
    // Where the port table reaches its lines; tests put an in-memory line here.
    void SetPortOpener(PortOpener openPort) { ports_.SetOpener(std::move(openPort)); }
    void SetPortOpener(WaitingPortOpener openPort) { ports_.SetOpener(std::move(openPort)); }

    // Opens port i alone at `baud` (a port open already stays as it is) and makes it the line
    // the exchanges use. An opening that talks to a server waits as an exchange does: through
    // the link's wait, ended by its abort event (one made for the opening when the command has
    // none yet). False when it did not open: its record says why.
    bool OpenPort(int portIndex, std::int32_t baud);
    // Closes every open port; the exchanges then have no line.
    void ClosePorts();
    // Whether an exchange met the line hung up since the last opening: a dead line stays dead,
    // so whatever runs on ends at once instead of failing again at every step.
    bool LineHungUp() const { return lineHungUp_; }
    void NoteLineHungUp() { lineHungUp_ = true; }
    // Whether the line has not yet been quiet since its opening: a reply asked for by whoever
    // used it before may still be on its way.
    bool FreshLine() const { return freshLine_; }
    void NoteLineQuieted() { freshLine_ = false; }

    // The line the exchanges use: an open port of the table, or none.
    void UsePort(int portIndex) {
        activePort_ = ports_.Line(portIndex);
        activeIndex_ = portIndex;
    }
    Transport* ActivePort() const { return activePort_; }

    // The speed a line that this computer cannot set was found to run at, with `chosen` as the
    // speed asked for: kept for the active port across its openings once KeepLineSpeeds() is
    // called, so that the commands of one run measure it, and tell of it, once. A face that
    // lives on (the window) keeps none: its operator may have the server's speed changed.
    void KeepLineSpeeds() { keepLineSpeeds_ = true; }
    void NoteLineSpeed(std::int32_t chosen, std::int32_t measured) {
        if (keepLineSpeeds_) lineSpeed_ = MeasuredLineSpeed{activeIndex_, chosen, measured};
    }
    std::optional<std::int32_t> KnownLineSpeed(std::int32_t chosen) const {
        if (!lineSpeed_ || lineSpeed_->portIndex != activeIndex_ || lineSpeed_->chosen != chosen) {
            return std::nullopt;
        }
        return lineSpeed_->measured;
    }

    // The longest wait for a reply after the end of its request.
    std::chrono::milliseconds ReplyDeadline() const { return replyDeadline_; }
    void SetReplyDeadline(std::chrono::milliseconds deadline) { replyDeadline_ = deadline; }

    // What deadlines and spans run on; tests drive a clock of their own.
    const MonotonicClock& Monotonic() const { return *monotonic_; }
    void SetMonotonicClock(const MonotonicClock& clock) { monotonic_ = &clock; }

    // What the instrument is set from and compared with; tests drive a clock of their own.
    const WallClock& Wall() const { return *wall_; }
    void SetWallClock(const WallClock& clock) { wall_ = &clock; }

    // How the exchange waits for a reply's next bytes; none blocks on the line itself.
    LineWait* Wait() const { return wait_; }
    void SetWait(LineWait* wait) { wait_ = wait; }

    LinkObserver* Observer() const { return observer_; }
    void SetObserver(LinkObserver* observer) { observer_ = observer; }

    // The abort event exists while a command runs; every wait of an exchange watches it.
    void CreateAbortEvent();
    void ReleaseAbortEvent();
    os::EventHandle AbortEvent() const { return abortEvent_; }
    // Stops a running exchange, from any thread: it ends as NoValidReply at once.
    void Abort();
    // Before each exchange.
    void ClearAbort();
    bool AbortRequested() const { return abortFlag_.load() != 0; }

  private:
    PortTable ports_;
    struct MeasuredLineSpeed {
        int portIndex = -1;
        std::int32_t chosen = 0;
        std::int32_t measured = 0;
    };

    Transport* activePort_ = nullptr;
    int activeIndex_ = -1;
    bool keepLineSpeeds_ = false;
    std::optional<MeasuredLineSpeed> lineSpeed_;
    bool lineHungUp_ = false;
    bool freshLine_ = false;
    std::chrono::milliseconds replyDeadline_ = ReplyDeadlineDuration;
    const MonotonicClock* monotonic_ = &SteadyMonotonicClock();
    const WallClock* wall_ = &SystemWallClock();
    LineWait* wait_ = nullptr;
    LinkObserver* observer_ = nullptr;
    std::atomic<std::int32_t> abortFlag_{0};
    os::EventHandle abortEvent_ = os::InvalidEvent;
};

// Closes the link's open ports when it goes out of scope.
class OpenedPortsGuard {
  public:
    explicit OpenedPortsGuard(Link& link) : link_(link) {}
    OpenedPortsGuard(const OpenedPortsGuard&) = delete;
    OpenedPortsGuard& operator=(const OpenedPortsGuard&) = delete;
    ~OpenedPortsGuard() { link_.ClosePorts(); }

  private:
    Link& link_;
};

}  // namespace ks
