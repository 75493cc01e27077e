#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <vector>

#include "InMemoryLine.h"
#include "Link.h"
#include "ModbusCrc.h"
#include "SimInstrument.h"

namespace ks::test {

// The simulated instrument behind the in-memory line: its registers and clock are the
// simulator's, the line and its time the test's, so a silent instrument costs no real deadline.
// The fault switches are the simulator server's, for the cases that turn on the deadline.
class MemoryInstrument {
  public:
    explicit MemoryInstrument(Link& link, sim::InstrumentOptions options = {})
        : link_(link), instrument_(options) {
        line_.respond = [this](std::span<const std::uint8_t> request) { return Respond(request); };
        line_.Attach(link_);
    }
    MemoryInstrument(const MemoryInstrument&) = delete;
    MemoryInstrument& operator=(const MemoryInstrument&) = delete;
    ~MemoryInstrument() {
        link_.clock = &SteadyMonotonicClock();
        link_.openPort = OpenSerialTransport;
    }

    template <class Action>
    auto WithInstrument(Action&& action) {
        return action(instrument_);
    }
    void SetSilent(bool on) { silent_ = on; }
    void SetCorruptCrc(bool on) { corruptCrc_ = on; }
    void SetExceptionReply(std::uint8_t code) { exceptionCode_ = code; }
    // Faults apply from the nth request from now on (n = 1: the next one).
    void SetFaultFromRequest(int n) { faultsFrom_ = requests_ + n; }
    void Stop() {}

    const std::vector<std::vector<std::uint8_t>>& ReceivedFrames() const { return line_.Sent(); }
    InMemoryLine& Line() { return line_; }

  private:
    std::vector<InMemoryLine::Piece> Respond(std::span<const std::uint8_t> request) {
        ++requests_;
        if (!FrameCrcMatches(request.data(), static_cast<int>(request.size()))) return {};
        const bool faulty = requests_ >= faultsFrom_;
        if (faulty && silent_) return {};
        std::optional<sim::Frame> reply = faulty && exceptionCode_ != 0
                                              ? instrument_.ExceptionReply(request, exceptionCode_)
                                              : instrument_.Answer(request);
        if (!reply) return {};
        if (faulty && corruptCrc_) reply->back() ^= 0xFF;
        return {{std::chrono::milliseconds{2}, std::move(*reply)}};
    }

    Link& link_;
    sim::Instrument instrument_;
    InMemoryLine line_;
    int requests_ = 0;
    int faultsFrom_ = 1;
    bool silent_ = false;
    bool corruptCrc_ = false;
    std::uint8_t exceptionCode_ = 0;
};

}  // namespace ks::test
