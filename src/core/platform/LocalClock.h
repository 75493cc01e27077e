#pragma once

namespace ks::os {

// The computer's local wall-clock time, split into calendar fields.
struct WallClockFields {
    int year = 0;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    int microsecond = 0;  // within the millisecond
};

WallClockFields ReadLocalWallClock();

}  // namespace ks::os
