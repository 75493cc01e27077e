#include "instrument/ClockSample.h"

#include <chrono>
#include <cmath>

#include "line/WireTime.h"

namespace ks {
namespace {

constexpr double MicrosecondsPerDay = 86'400'000'000.0;

double Days(std::chrono::microseconds d) {
    return static_cast<double>(d.count()) / MicrosecondsPerDay;
}

}  // namespace

ExchangeResult SampleClock(Link& link, int address, ClockSample& sample) {
    const MonotonicClock::time_point monotonicSent = link.Clock().Now();
    const TDateTime sent = Now();
    DeviceTimeBytes word{};
    int code = 0;
    ExchangeResult read = ReadClockAndCode(link, address, word, code);
    if (!read.Ok()) return read;
    const TDateTime received = Now();
    sample.monotonicReceived = link.Clock().Now();
    sample.monotonicSent = monotonicSent;
    sample.wallSent = sent;
    sample.wallReceived = received;
    sample.word = DeviceTimeWordFromBytes(word.data());
    UnpackDeviceTime(word.data(), sample.value);
    sample.code = code;
    sample.earliest = sent + Days(WireTime(ClockReadRequestBytes, link.BaudRate()));
    sample.latest = received - Days(WireTime(ClockReadReplyBytes, link.BaudRate()));
    if (sample.latest < sample.earliest) sample.latest = sample.earliest;
    return read;
}

bool WallClockKeptPace(const ClockSample& first, const ClockSample& last) {
    // A time service slews by at most 500 ppm; the two clocks are read a few microseconds apart.
    constexpr double SlewFraction = 0.0005;
    constexpr double ReadingSlackMs = 1.0;
    const double wallMs = (last.wallReceived - first.wallSent) * 86'400'000.0;
    const double monotonicMs =
        std::chrono::duration<double, std::milli>(last.monotonicReceived - first.monotonicSent)
            .count();
    return std::abs(wallMs - monotonicMs) <= ReadingSlackMs + SlewFraction * monotonicMs;
}

}  // namespace ks
