#pragma once

#include "instrument/ClockSample.h"
#include "time/Moments.h"

namespace ks {

// The rate an instrument clock may run at, off the computer's, when one of its second changes is
// foretold from another: uncorrected clocks stay within about +-136 ppm.
inline constexpr double ClockRateLimitPpm = 200.0;

// One change of the instrument's seconds placed on the computer's clock: the moment its clock
// began showing `second` lies between `earliest` and `latest`.
struct SecondChange {
    WallMoment second{};
    WallMoment earliest{};
    WallMoment latest{};

    WallMoment Middle() const { return earliest + (latest - earliest) / 2; }
    // Instrument minus computer at the change; positive, the instrument is ahead.
    double OffsetMs() const;
    // Half the span: how far the offset can be off.
    double UncertaintyMs() const;
};

// The change between two reads that straddle it: after the first read could have been taken
// and no later than the second could have been.
SecondChange ChangeBetween(const ClockSample& before, const ClockSample& after);

// The change `seconds` later, its span widened by what a clock off by up to ClockRateLimitPpm
// can gain or lose meanwhile.
SecondChange ForetellChange(const SecondChange& change, int seconds);

enum class ChangeSide {
    Before,      // the read still shows the second before the change
    After,       // it shows the changed second
    Unexpected,  // any other second, or one the span rules out: the foretelling does not hold
};

// Which side of `change` a read fell on.
ChangeSide SideOf(const SecondChange& change, const ClockSample& read);

// `change` as the read on `side` leaves it. A read whose span reaches past the change's span on
// the side it tells of leaves that side as it was, so the span stays an honest bound.
SecondChange NarrowChange(const SecondChange& change, const ClockSample& read, ChangeSide side);

}  // namespace ks
