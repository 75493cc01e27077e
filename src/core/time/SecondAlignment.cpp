#include "time/SecondAlignment.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace ks {
namespace {

constexpr double MicrosecondsPerDay = 86'400'000'000.0;
constexpr long long MicrosecondsPerSecond = 1'000'000;
// Below this a pause is not worth a turn of the caller's wait.
constexpr std::chrono::microseconds CloseEnough{50};
// Beyond the rounding of the time values, more time left than at the start is a step back.
constexpr std::chrono::microseconds ReAimMargin{1000};
// A pause that ends this far past the moment did not just wake late: the wall clock stepped
// forward, and the aimed second's word would leave the instrument behind by the step.
constexpr std::chrono::microseconds LateWakeUpAllowance{250'000};
// A clock that steps again after every re-aim is not followed further.
constexpr int MaxReAims = 3;

long long ToMicroseconds(TDateTime value) {
    return std::llround(value * MicrosecondsPerDay);
}

}  // namespace

SecondAim AimAtNextSecond(TDateTime now, std::chrono::microseconds lead) {
    const long long nowUs = ToMicroseconds(now);
    // The first second S with S - lead > now.
    const long long second =
        ((nowUs + lead.count()) / MicrosecondsPerSecond + 1) * MicrosecondsPerSecond;
    return {static_cast<double>(second) / MicrosecondsPerDay,
            std::chrono::microseconds{second - lead.count() - nowUs}};
}

TDateTime WaitForNextSecond(std::chrono::microseconds lead,
                            const std::function<void(std::chrono::microseconds)>& pause) {
    SecondAim aim = AimAtNextSecond(Now(), lead);
    std::chrono::microseconds longestWait = aim.wait;
    int reAims = 0;
    TDateTime beforePause = 0;
    bool paused = false;
    for (;;) {
        const TDateTime now = Now();
        // A clock that stood still through a pause will not reach the moment: go now.
        if (paused && now == beforePause) return aim.second;
        paused = false;
        const std::chrono::microseconds left{ToMicroseconds(aim.second) - lead.count() -
                                             ToMicroseconds(now)};
        // Past the moment by more than a late wake-up, the clock stepped forward; more left than
        // at the start, it stepped back. Either way aim at the second after its new time, unless
        // it keeps stepping: then write at once, as the unaligned write does, rather than wait on.
        const bool stepped = left < -LateWakeUpAllowance || left > longestWait + ReAimMargin;
        if (stepped && reAims < MaxReAims) {
            ++reAims;
            aim = AimAtNextSecond(now, lead);
            longestWait = aim.wait;
            continue;
        }
        if (stepped) return now;
        if (left <= CloseEnough) return aim.second;
        beforePause = now;
        paused = true;
        pause(left);
    }
}

bool OnWholeSecond(TDateTime value) {
    // Days in a double carry a second to within a microsecond, either side.
    const long long part = ToMicroseconds(value) % MicrosecondsPerSecond;
    return part <= 1 || part >= MicrosecondsPerSecond - 1;
}

std::chrono::microseconds WaitForMoment(
    TDateTime second, std::chrono::microseconds lead,
    const std::function<void(std::chrono::microseconds)>& pause) {
    const long long momentUs = ToMicroseconds(second) - lead.count();
    std::optional<TDateTime> beforePause;
    for (;;) {
        const TDateTime now = Now();
        if (beforePause && now == *beforePause) return std::chrono::microseconds{0};
        const std::chrono::microseconds left{momentUs - ToMicroseconds(now)};
        if (left <= CloseEnough) return std::max(std::chrono::microseconds{0}, -left);
        beforePause = now;
        pause(left);
    }
}

}  // namespace ks
