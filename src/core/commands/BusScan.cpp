#include "commands/BusScan.h"

#include <array>
#include <span>

#include "time/SecondAlignment.h"

namespace ks {
namespace {

constexpr double MillisecondsPerDay = 86'400'000.0;
constexpr double MillisecondsPerSecond = 1000.0;

void DropPendingInput(Transport* port) {
    if (port == nullptr) return;
    std::array<std::uint8_t, 256> discarded{};
    while (port->Read(discarded) > 0) {
    }
}

}  // namespace

std::chrono::milliseconds ScanReplyDeadline(std::chrono::milliseconds allowance,
                                            std::int32_t baud) {
    return allowance + std::chrono::ceil<std::chrono::milliseconds>(
                           WireTime(ClockReadRequestBytes + ClockReadReplyBytes, baud));
}

std::vector<ScanAnswer> ScanAddresses(Link& link, int first, int last,
                                      const ScanProgress& progress) {
    std::vector<ScanAnswer> answers;
    for (int address = first; address <= last; ++address) {
        if (progress) progress(address, static_cast<int>(answers.size()));
        DropPendingInput(link.ActivePort());
        ScanAnswer answer{address, {}};
        if (SampleClock(link, address, answer.clock).Ok()) answers.push_back(answer);
    }
    return answers;
}

CoarseOffset OffsetOfOneRead(const ClockSample& sample) {
    // The instrument's time at the read lies in [value, value + 1 s), the read itself in
    // [earliest, latest] on the computer's clock.
    const double lowMs = (sample.value - sample.latest) * MillisecondsPerDay;
    const double highMs =
        (sample.value - sample.earliest) * MillisecondsPerDay + MillisecondsPerSecond;
    return {(lowMs + highMs) / 2, (highMs - lowMs) / 2};
}

}  // namespace ks
