/*
 * Brackets the instrument's clock value between two moments of the computer's clock. SampleClock
 * notes both clocks around the exchange and takes the wire time of request and reply off the ends.
 * WallClockKeptPace compares two samples by their untrimmed send and receive times, so the line
 * speed does not enter into it.
 */
#include "instrument/ClockSample.h"

#include <chrono>
#include <cmath>

#include "line/WireTime.h"
#include "time/WallTime.h"

namespace ks {
WallMoment ClockSample::Shown() const {
    return WallMomentOfLocal(value);
}

ExchangeResult SampleClock(Link& link, int address, ClockSample& sample) {
    // The monotonic clock is read first here and last after the reply, so its span encloses the
    // wall clock's.
    const MonotonicMoment monotonicSent = link.Monotonic().Now();
    const WallMoment sent = link.Wall().Now();
    DeviceTimeBytes word{};
    int code = 0;
    ExchangeResult read = ReadClockAndCode(link, address, word, code);
    if (!read.Ok()) return read;
    const WallMoment received = link.Wall().Now();
    sample.monotonicReceived = link.Monotonic().Now();
    sample.monotonicSent = monotonicSent;
    sample.wallSent = sent;
    sample.wallReceived = received;
    sample.word = DeviceTimeWordFromBytes(word.data());
    UnpackDeviceTime(word.data(), sample.value);
    sample.code = code;
    sample.earliest = sent + WireTime(ClockReadRequestBytes, link.BaudRate());
    sample.latest = received - WireTime(ClockReadReplyBytes, link.BaudRate());
    // An exchange measured as shorter than its computed wire time would turn the span inside out;
    // it shrinks to a single moment instead.
    if (sample.latest < sample.earliest) sample.latest = sample.earliest;
    return read;
}

bool WallClockKeptPace(const ClockSample& first, const ClockSample& last) {
    // A time service slews by at most 500 ppm; the two clocks are read a few microseconds apart.
    constexpr double SlewFraction = 0.0005;
    constexpr double ReadingSlackMs = 1.0;
    const double wallMs = Milliseconds(last.wallReceived - first.wallSent);
    const double monotonicMs =
        std::chrono::duration<double, std::milli>(last.monotonicReceived - first.monotonicSent)
            .count();
    // Over 600 s the limit is 1 + 0.0005 * 600000 = 301 ms, in either direction.
    return std::abs(wallMs - monotonicMs) <= ReadingSlackMs + SlewFraction * monotonicMs;
}

}  // namespace ks
