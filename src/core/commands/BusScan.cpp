/*
 * Scans a range of addresses with one clock read each, and turns a single read into a rough clock
 * offset. A failed read just moves the scan on, unless the line has hung up; answers gathered
 * before that are kept.
 */
#include "commands/BusScan.h"

#include "line/WireTime.h"
#include "time/WallTime.h"

namespace ks {
namespace {

constexpr double MillisecondsPerSecond = 1000.0;

}  // namespace

std::chrono::milliseconds ScanReplyDeadline(std::chrono::milliseconds allowance,
                                            std::int32_t baud) {
    // Rounded up, so 15.3 ms on the line counts as 16 and the allowance is not eaten into.
    return allowance + std::chrono::ceil<std::chrono::milliseconds>(
                           WireTime(ClockReadRequestBytes + ClockReadReplyBytes, baud));
}

ScanOutcome ScanAddresses(Link& link, int first, int last, const ScanProgress& progress) {
    ScanOutcome outcome;
    for (int address = first; address <= last; ++address) {
        if (progress) progress(address, static_cast<int>(outcome.answers.size()));
        ScanAnswer answer{address, {}};
        ExchangeResult read = SampleClock(link, address, answer.clock);
        if (read.Ok()) {
            outcome.answers.push_back(answer);
        } else if (link.LineHungUp()) {
            outcome.lineGone = std::move(read);
            break;
        }
    }
    return outcome;
}

CoarseOffset OffsetOfOneRead(const ClockSample& sample) {
    // The instrument's time at the read lies in [value, value + 1 s), the read itself in
    // [earliest, latest] on the computer's clock.
    const double lowMs = Milliseconds(sample.Shown() - sample.latest);
    // Shown 10.000 s, read between 9.700 and 9.740: low 260 ms, high 1300 ms, giving 780 ± 520 ms.
    const double highMs = Milliseconds(sample.Shown() - sample.earliest) + MillisecondsPerSecond;
    return {(lowMs + highMs) / 2, (highMs - lowMs) / 2};
}

}  // namespace ks
