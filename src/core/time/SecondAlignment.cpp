#include "time/SecondAlignment.h"

#include <algorithm>
#include <optional>

namespace ks {
namespace {

constexpr std::chrono::microseconds OneSecond = std::chrono::seconds{1};
// Below this a pause is not worth a turn of the caller's wait.
constexpr std::chrono::microseconds CloseEnough{50};
// Beyond the rounding of the time values, more time left than at the start is a step back.
constexpr std::chrono::microseconds ReAimMargin{1000};
// A pause that ends this far past the moment did not just wake late: the wall clock stepped
// forward, and the aimed second's word would leave the instrument behind by the step.
constexpr std::chrono::microseconds LateWakeUpAllowance{250'000};
// A clock that steps again after every re-aim is not followed further.
constexpr int MaxReAims = 3;

}  // namespace

SecondAim AimAtNextSecond(WallMoment now, std::chrono::microseconds lead) {
    // The first second S with S - lead > now. Zones differ by whole minutes, so a whole second
    // of the system clock is one of the local time too.
    const WallMoment second = std::chrono::floor<std::chrono::seconds>(now + lead) + OneSecond;
    return {second, second - lead - now};
}

WallMoment WaitForNextSecond(const WallClock& clock, std::chrono::microseconds lead,
                             const std::function<void(std::chrono::microseconds)>& pause) {
    SecondAim aim = AimAtNextSecond(clock.Now(), lead);
    std::chrono::microseconds longestWait = aim.wait;
    int reAims = 0;
    WallMoment beforePause{};
    bool paused = false;
    for (;;) {
        const WallMoment now = clock.Now();
        // A clock that stood still through a pause will not reach the moment: go now.
        if (paused && now == beforePause) return aim.second;
        paused = false;
        const std::chrono::microseconds left = aim.second - lead - now;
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

bool OnWholeSecond(WallMoment value) {
    return value == std::chrono::floor<std::chrono::seconds>(value);
}

std::chrono::microseconds WaitForMoment(
    const WallClock& clock, WallMoment second, std::chrono::microseconds lead,
    const std::function<void(std::chrono::microseconds)>& pause) {
    const WallMoment moment = second - lead;
    std::optional<WallMoment> beforePause;
    for (;;) {
        const WallMoment now = clock.Now();
        if (beforePause && now == *beforePause) return std::chrono::microseconds{0};
        const std::chrono::microseconds left = moment - now;
        if (left <= CloseEnough) return std::max(std::chrono::microseconds{0}, -left);
        beforePause = now;
        pause(left);
    }
}

}  // namespace ks
