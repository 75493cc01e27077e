#include "SecondAlignment.h"

#include <cmath>

namespace ks {
namespace {

constexpr double MicrosecondsPerDay = 86'400'000'000.0;
constexpr long long MicrosecondsPerSecond = 1'000'000;
constexpr int BitsPerByte = 11;
// Below this a pause is not worth a turn of the caller's wait.
constexpr std::chrono::microseconds CloseEnough{50};
// Beyond the rounding of the time values, more time left than at the start is a step back.
constexpr std::chrono::microseconds ReAimMargin{1000};

long long ToMicroseconds(TDateTime value) {
    return std::llround(value * MicrosecondsPerDay);
}

}  // namespace

std::chrono::microseconds WireTime(int bytes, std::int32_t baud) {
    if (baud <= 0 || bytes <= 0) return std::chrono::microseconds{0};
    return std::chrono::microseconds{
        (static_cast<long long>(bytes) * BitsPerByte * MicrosecondsPerSecond + baud - 1) / baud};
}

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
    TDateTime beforePause = 0;
    bool paused = false;
    for (;;) {
        const TDateTime now = Now();
        // A clock that stood still through a pause will not reach the moment: go now.
        if (paused && now == beforePause) return aim.second;
        paused = false;
        const long long leftUs = ToMicroseconds(aim.second) - lead.count() - ToMicroseconds(now);
        if (leftUs <= CloseEnough.count()) return aim.second;
        const std::chrono::microseconds left{leftUs};
        // More left than at the start: the wall clock went back. Aim at the second after the
        // clock's new time rather than wait out the step.
        if (left > longestWait + ReAimMargin) {
            aim = AimAtNextSecond(now, lead);
            longestWait = aim.wait;
            continue;
        }
        beforePause = now;
        paused = true;
        pause(left);
    }
}

}  // namespace ks
