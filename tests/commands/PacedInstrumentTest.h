#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "CommandFixture.h"
#include "DrivenClock.h"
#include "time/WallTime.h"

namespace ks::test {

inline constexpr double MillisecondsPerDay = 86'400'000.0;

// The simulated instrument behind the in-memory line at a line's pace, with a fixed jitter of
// when requests land, and the computer's clock driven by the line's.
class PacedInstrumentTest : public CommandFixture {
  protected:
    // The clock set `offsetMs` off the computer's, so that it runs at its rate from now on.
    void StartPaced(std::int32_t baud, double driftPpm, double offsetMs,
                    std::chrono::microseconds jitter = std::chrono::microseconds{800}) {
        StartPaced(baud, sim::InstrumentOptions{.driftPpm = driftPpm}, offsetMs, jitter);
    }
    void StartPaced(std::int32_t baud, const sim::InstrumentOptions& options, double offsetMs,
                    std::chrono::microseconds jitter = std::chrono::microseconds{800}) {
        driven.reset();
        clock.reset();
        memory.reset();
        memory = std::make_unique<MemoryInstrument>(link, options);
        memory->SetLinePace(baud, std::chrono::microseconds{200}, jitter);
        clock = std::make_unique<DrivenClock>(memory->Line(), At(2026, 3, 10, 9, 15, 20, 250));
        memory->WithInstrument([&](sim::Instrument& i) {
            i.SetClockTime(LocalDateTimeNow() + offsetMs / MillisecondsPerDay);
        });
        driven = std::make_unique<DrivenHost>(memory->Line());
        driven->portIndex = Com - 1;
        driven->baud = baud;
        driven->link = &link;
    }

    // The instrument's clock minus the computer's at `hostTime`.
    double TrueOffsetMs(TDateTime hostTime) {
        return memory->WithInstrument([&](sim::Instrument& i) {
            return (*i.ClockTimeAt(hostTime) - hostTime) * MillisecondsPerDay;
        });
    }

    void TearDown() override {
        driven.reset();
        clock.reset();
        CommandFixture::TearDown();
    }

    std::unique_ptr<DrivenClock> clock;
    std::unique_ptr<DrivenHost> driven;
};

}  // namespace ks::test
