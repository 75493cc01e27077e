#pragma once

#include <algorithm>
#include <chrono>
#include <optional>
#include <span>
#include <vector>

#include "InMemoryLine.h"
#include "SimInstrument.h"
#include "SimInstrumentBus.h"
#include "SimLandingJitter.h"
#include "line/Link.h"
#include "line/WireTime.h"
#include "modbus/ModbusCrc.h"
#include "time/WallTime.h"

namespace ks::test {

// The simulated instrument (or several on one line) behind the in-memory line: registers and
// clocks are the simulator's, the line and its time the test's, so a silent instrument costs no
// real deadline. The fault switches are the simulator server's, for the cases that turn on the
// deadline.
class MemoryInstrument {
  public:
    explicit MemoryInstrument(Link& link, sim::InstrumentOptions options = {})
        : MemoryInstrument(link, std::vector<sim::InstrumentOptions>{options}) {}
    MemoryInstrument(Link& link, const std::vector<sim::InstrumentOptions>& instruments)
        : link_(link), bus_(instruments) {
        line_.respond = [this](std::span<const std::uint8_t> request) { return Respond(request); };
        line_.Attach(link_);
    }
    MemoryInstrument(const MemoryInstrument&) = delete;
    MemoryInstrument& operator=(const MemoryInstrument&) = delete;
    ~MemoryInstrument() {
        link_.SetMonotonicClock(SteadyMonotonicClock());
        link_.SetPortOpener(OpenSerialTransport);
    }

    // The first instrument: the only one of a line with one.
    template <class Action>
    auto WithInstrument(Action&& action) {
        return action(bus_.Front());
    }
    template <class Action>
    auto WithBus(Action&& action) {
        return action(bus_);
    }
    void SetSilent(bool on) { silent_ = on; }
    void SetCorruptCrc(bool on) { corruptCrc_ = on; }
    void SetExceptionReply(std::uint8_t code) { exceptionCode_ = code; }
    // Frames take their time on the line at `baud`: a request lands in the instrument its wire
    // time plus the jitter's next delay after it was handed over, and the reply begins
    // `turnaround` after that. Otherwise a request lands as it is handed over and the reply
    // comes whole 2 ms later, or once both frames could have crossed the line at the link's
    // speed when that takes longer.
    void SetLinePace(std::int32_t baud, std::chrono::microseconds turnaround,
                     std::chrono::microseconds jitter = {}) {
        paceBaud_ = baud;
        turnaround_ = turnaround;
        jitter_ = sim::LandingJitter(jitter);
    }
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
        const sim::Instrument* addressed = bus_.At(request[0]);
        const auto landing =
            paceBaud_ > 0 ? WireTime(static_cast<int>(request.size()), paceBaud_) + jitter_.Next()
                          : std::chrono::microseconds{0};
        constexpr double MicrosecondsPerDay = 86'400'000'000.0;
        std::optional<sim::Frame> reply =
            faulty && exceptionCode_ != 0 && addressed != nullptr
                ? std::optional(addressed->ExceptionReply(request, exceptionCode_))
                : bus_.Answer(request, LocalDateTimeNow() + static_cast<double>(landing.count()) /
                                                                MicrosecondsPerDay);
        if (!reply) return {};
        if (faulty && corruptCrc_) reply->back() ^= 0xFF;
        if (paceBaud_ <= 0) {
            const auto crossed =
                WireTime(static_cast<int>(request.size() + reply->size()), link_.BaudRate());
            return {{std::max<std::chrono::microseconds>(std::chrono::milliseconds{2}, crossed),
                     std::move(*reply)}};
        }
        const auto replyTime = WireTime(static_cast<int>(reply->size()), paceBaud_);
        return {{landing + turnaround_ + replyTime, std::move(*reply)}};
    }

    Link& link_;
    sim::InstrumentBus bus_;
    InMemoryLine line_;
    int requests_ = 0;
    int faultsFrom_ = 1;
    bool silent_ = false;
    bool corruptCrc_ = false;
    std::uint8_t exceptionCode_ = 0;
    std::int32_t paceBaud_ = 0;
    std::chrono::microseconds turnaround_{0};
    sim::LandingJitter jitter_;
};

}  // namespace ks::test
