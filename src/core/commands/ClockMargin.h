#pragma once

#include <chrono>

#include "commands/ClockReadCommand.h"

namespace ks {

// Where a read offset stands against the margin a clock is allowed to be off by. The read
// places the offset in an interval (offset ± uncertainty), so "within" and "beyond" are
// claims about the whole interval; one that reaches across the margin proves neither.
enum class MarginVerdict {
    Within,     // the whole interval lies inside the margin
    Straddles,  // the interval reaches across it: the clock may be off by more
    Beyond,     // the whole interval lies outside it
};

MarginVerdict JudgeOffset(double offsetMs, double uncertaintyMs, std::chrono::milliseconds margin);

// Only a clock shown to be within its margin is left alone: one that may be off by more is set.
inline bool NeedsSetting(MarginVerdict verdict) {
    return verdict != MarginVerdict::Within;
}

// The read that decides: precise to a tenth of the margin (within the read's own limits), so
// that an interval rarely straddles it, yet no longer than the margin needs; for a margin of
// half a second the first bracket of the second change is enough.
ClockReadOptions ReadForMargin(std::chrono::milliseconds margin);

}  // namespace ks
