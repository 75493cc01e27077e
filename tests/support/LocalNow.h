#pragma once

#include <functional>
#include <utility>

#include "time/Clocks.h"
#include "time/WallTime.h"

namespace ks::test {

// Puts a source of local date-times behind the computer's wall clock for the whole process, as
// many tests think in the dates an instrument shows; an empty function restores the system clock.
inline void SetLocalNowSource(std::function<TDateTime()> source) {
    if (!source) {
        SetWallClockSource({});
        return;
    }
    SetWallClockSource([source = std::move(source)] { return WallMomentOfLocal(source()); });
}

}  // namespace ks::test
