/*
 * Judges an offset against a margin and picks the read precision that suits the margin.
 */
#include "commands/ClockMargin.h"

#include <algorithm>
#include <cmath>

namespace ks {
namespace {

// The converging read's own bounds on the precision it can be asked for.
constexpr double FinestReadMs = 1.0;
constexpr double CoarsestReadMs = 1000.0;

}  // namespace

MarginVerdict JudgeOffset(double offsetMs, double uncertaintyMs, std::chrono::milliseconds margin) {
    const double off = std::abs(offsetMs);
    const double bound = std::abs(uncertaintyMs);
    const auto marginMs = static_cast<double>(margin.count());
    // With a margin of 500 ms, 450 ± 40 is Within, 450 ± 60 Straddles and 570 ± 60 is Beyond;
    // reaching exactly 500 is still Within.
    if (off + bound <= marginMs) return MarginVerdict::Within;
    if (off - bound > marginMs) return MarginVerdict::Beyond;
    return MarginVerdict::Straddles;
}

ClockReadOptions ReadForMargin(std::chrono::milliseconds margin) {
    ClockReadOptions options;
    // 500 ms asks for 50 ms; 5 ms would ask for 0.5 and is raised to 1.
    options.precisionMs =
        std::clamp(static_cast<double>(margin.count()) / 10.0, FinestReadMs, CoarsestReadMs);
    return options;
}

}  // namespace ks
