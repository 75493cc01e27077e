#pragma once

#include <chrono>
#include <functional>

#include "time/Clocks.h"

namespace ks {

// The whole second S after `now` whose moment less `lead` is still ahead, and how long until
// that moment. A word for S sent then ends its frame as S begins.
struct SecondAim {
    WallMoment second{};
    std::chrono::microseconds wait{0};
};
SecondAim AimAtNextSecond(WallMoment now, std::chrono::microseconds lead);

// Waits through `pause` until `clock` reaches the next whole second less `lead`, and
// gives that second. The wall clock is read again after every pause, so a step of it either way
// re-aims the wait at the second after its new time instead of stretching the wait or writing a
// second it has left behind: the whole wait stays within about a second of the step.
WallMoment WaitForNextSecond(const WallClock& clock, std::chrono::microseconds lead,
                             const std::function<void(std::chrono::microseconds)>& pause);

// Whether `value` falls on a whole second, as an aimed second does; WaitForNextSecond gives the
// current time instead when the clock kept stepping.
bool OnWholeSecond(WallMoment value);

// Waits through `pause` until `clock` reaches `second` less `lead`, and gives how far past
// that moment it is then: zero or a little when in time, more when something held the caller
// beyond it. A clock that stands still through a pause counts as in time.
std::chrono::microseconds WaitForMoment(
    const WallClock& clock, WallMoment second, std::chrono::microseconds lead,
    const std::function<void(std::chrono::microseconds)>& pause);

}  // namespace ks
