/*
 * Puts a scripted line behind a Link, which gets a manual clock and a port opener from Attach.
 * Each successful opening makes an End that works on the line's own queue, flags and counters. A
 * write asks `respond` for pieces and queues them with due times, a wait moves the clock to the
 * first of them or to the timeout, and a read hands over what is due. The link keeps references to
 * the line, so the line must outlive its use there.
 */
#include "InMemoryLine.h"

#include <algorithm>

namespace ks::test {

// Has no state of its own: queued bytes and counts stay with the line when a port closes and are
// there for the next one.
class InMemoryLine::End final : public Transport {
  public:
    explicit End(InMemoryLine& line) : line_(line) { ++line_.opened_; }
    ~End() override { ++line_.closed_; }

    long Write(std::span<const std::uint8_t> frame) override {
        // Comes before `refuseWrites` when both are set. Neither kind of failure records the
        // request or asks for a reply.
        if (line_.writesGone) return os::WriteLineGone;
        if (line_.refuseWrites) return -1;
        line_.sent_.emplace_back(frame.begin(), frame.end());
        line_.sentAt_.push_back(line_.clock_.Now());
        auto at = line_.clock_.Now();
        for (Piece& piece : line_.respond(frame)) {
            // Delays add up: pieces after 2 ms and 3 ms fall due 2 ms and 5 ms after the request.
            at += piece.after;
            line_.due_.push_back({at, std::move(piece.bytes)});
        }
        return static_cast<long>(frame.size());
    }

    long Read(std::span<std::uint8_t> into) override {
        std::size_t taken = 0;
        while (!line_.due_.empty() && line_.due_.front().at <= line_.clock_.Now() &&
               taken < into.size()) {
            auto& bytes = line_.due_.front().bytes;
            // A piece larger than the room left is split: of 8 bytes read into 5, the last 3 stay
            // at the front, still due.
            const std::size_t n = std::min(bytes.size(), into.size() - taken);
            std::copy_n(bytes.begin(), n, into.begin() + static_cast<std::ptrdiff_t>(taken));
            bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
            taken += n;
            if (bytes.empty()) line_.due_.pop_front();
        }
        return static_cast<long>(taken);
    }

    os::WaitOutcome WaitReadable(std::chrono::milliseconds timeout, os::EventHandle) override {
        ++line_.waits_;
        if (line_.hungUp) return os::WaitOutcome::Failed;
        // With a timeout of 50 ms, a piece due in 20 ms moves the clock by 20 and is readable; one
        // due in 60 ms moves it by 50 and times out, leaving 10 for the next wait.
        const auto until = line_.clock_.Now() + timeout;
        if (!line_.due_.empty() && line_.due_.front().at <= until) {
            // A piece already due leaves the clock where it is.
            if (line_.due_.front().at > line_.clock_.Now()) {
                line_.clock_.Advance(std::chrono::duration_cast<std::chrono::microseconds>(
                    line_.due_.front().at - line_.clock_.Now()));
            }
            return os::WaitOutcome::Readable;
        }
        line_.clock_.Advance(timeout);
        return os::WaitOutcome::TimedOut;
    }

  private:
    InMemoryLine& line_;
};

void InMemoryLine::Arrive(std::chrono::microseconds after, std::vector<std::uint8_t> bytes) {
    const ManualClock::time_point at = clock_.Now() + after;
    // Kept in order of arrival, as the line would deliver them.
    const auto later =
        std::find_if(due_.begin(), due_.end(), [&](const Due& d) { return d.at > at; });
    // Goes before the first piece that is due later, and so after those due at the same time.
    due_.insert(later, {at, std::move(bytes)});
}

void InMemoryLine::Attach(Link& link) {
    link.SetMonotonicClock(clock_);
    link.SetPortOpener([this](int comNumber, std::int32_t) {
        PortOpening opening;
        opening.status = openStatus;
        opening.path = "memory:COM" + std::to_string(comNumber);
        // Any other status leaves the port null and counts no opening.
        if (openStatus == StatusOk) opening.port = std::make_unique<End>(*this);
        return opening;
    });
}

}  // namespace ks::test
