/*
 * Serves the two process-wide clocks, each a function-local static built on first use. The wall
 * clock asks a replaceable source first and falls back to the system clock, cut to microseconds.
 * One mutex guards that source for both readers and the setter.
 */
#include "time/Clocks.h"

#include <mutex>

namespace ks {
namespace {

class SteadyClock final : public MonotonicClock {
  public:
    MonotonicMoment Now() const override { return std::chrono::steady_clock::now(); }
};

std::mutex& SourceMutex() {
    static std::mutex mutex;
    return mutex;
}

std::function<WallMoment()>& SourceSlot() {
    static std::function<WallMoment()> source;
    return source;
}

class SystemClock final : public WallClock {
  public:
    WallMoment Now() const override {
        {
            // The source runs with the lock still held, so it must not call SetWallClockSource()
            // or read this clock itself.
            std::lock_guard lock(SourceMutex());
            if (SourceSlot()) return SourceSlot()();
        }
        return std::chrono::time_point_cast<std::chrono::microseconds>(
            std::chrono::system_clock::now());
    }
};

}  // namespace

const MonotonicClock& SteadyMonotonicClock() {
    static const SteadyClock clock;
    return clock;
}

const WallClock& SystemWallClock() {
    static const SystemClock clock;
    return clock;
}

void SetWallClockSource(std::function<WallMoment()> source) {
    std::lock_guard lock(SourceMutex());
    SourceSlot() = std::move(source);
}

}  // namespace ks
