#pragma once

#include <chrono>
#include <functional>

#include "InMemoryLine.h"
#include "LocalNow.h"
#include "RecordingHost.h"
#include "time/DateTime.h"

namespace ks::test {

// The computer's clock made to follow the in-memory line's: it shows `start` now and moves only
// as the line's time does, so that hours of a command pass in milliseconds of the test's.
class DrivenClock {
  public:
    DrivenClock(InMemoryLine& line, TDateTime start) {
        const ManualClock& clock = line.Clock();
        const auto origin = clock.Now();
        test::SetLocalNowSource([&clock, origin, start] {
            const std::chrono::duration<double> gone = clock.Now() - origin;
            return start + gone.count() / 86'400.0;
        });
    }
    DrivenClock(const DrivenClock&) = delete;
    DrivenClock& operator=(const DrivenClock&) = delete;
    ~DrivenClock() { test::SetLocalNowSource({}); }
};

// A host whose pauses pass on the line's clock, not the computer's.
class DrivenHost : public RecordingHost {
  public:
    explicit DrivenHost(InMemoryLine& line) : line_(line) {}
    void Pause(std::chrono::microseconds duration) override {
        pauses.push_back(duration);
        line_.Clock().Advance(duration);
        if (afterPause) afterPause(pauses.size());
    }
    // Runs after each pause with the number of pauses so far.
    std::function<void(std::size_t)> afterPause;

  private:
    InMemoryLine& line_;
};

}  // namespace ks::test
