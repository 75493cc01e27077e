#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <vector>

#include "line/Link.h"

namespace ks::test {

// A monotonic clock that moves only when told to.
class ManualClock final : public MonotonicClock {
  public:
    time_point Now() const override { return now_; }
    void Advance(std::chrono::microseconds d) { now_ += d; }

  private:
    time_point now_{std::chrono::hours{1}};
};

// A line whose far end answers from a script and whose time is the test's: a wait for bytes
// that never come moves the clock to the deadline at once, so a no-reply case costs no real
// 1.728 s. Counts the waits, as a line's wake-ups.
class InMemoryLine {
  public:
    // A piece of a reply: its bytes, due `after` the end of the request (or of the piece before).
    struct Piece {
        std::chrono::microseconds after{0};
        std::vector<std::uint8_t> bytes;
    };
    using Responder = std::function<std::vector<Piece>(std::span<const std::uint8_t> request)>;

    // Answers every request with what `respond` gives; silent when it gives nothing.
    Responder respond = [](std::span<const std::uint8_t>) { return std::vector<Piece>{}; };
    // Status an opening gets; 0 opens the line.
    StatusCode openStatus = StatusOk;
    bool refuseWrites = false;
    // Waits fail as on a line whose device has gone.
    bool hungUp = false;
    // Writes meet the device gone, as the OS tells it (os::WriteLineGone).
    bool writesGone = false;

    // Bytes that arrive of themselves `after` from now: a late reply, or another talker's.
    void Arrive(std::chrono::microseconds after, std::vector<std::uint8_t> bytes);

    // Puts this line behind every COM port of `link`, with the line's clock.
    void Attach(Link& link);

    ManualClock& Clock() { return clock_; }
    const ManualClock& Clock() const { return clock_; }
    const std::vector<std::vector<std::uint8_t>>& Sent() const { return sent_; }
    // When each request went out, on the line's clock.
    const std::vector<ManualClock::time_point>& SentAt() const { return sentAt_; }
    int Waits() const { return waits_; }
    int Opened() const { return opened_; }
    int Closed() const { return closed_; }

  private:
    class End;
    struct Due {
        ManualClock::time_point at;
        std::vector<std::uint8_t> bytes;
    };

    ManualClock clock_;
    std::deque<Due> due_;
    std::vector<std::vector<std::uint8_t>> sent_;
    std::vector<ManualClock::time_point> sentAt_;
    int waits_ = 0;
    int opened_ = 0;
    int closed_ = 0;
};

}  // namespace ks::test
