#pragma once

#include <span>

namespace ks {

// One clock reading for the rate: when, on the computer's clock, and the offset found then.
struct OffsetPoint {
    double seconds = 0;  // from any fixed moment, the same for every point
    double offsetMs = 0;
    double uncertaintyMs = 0;
};

struct RateFit {
    bool fitted = false;  // two points at different moments at the least
    double ratePpm = 0;   // the offset's slope: positive, the instrument gains
    double uncertaintyPpm = 0;
};

// The straight line through the offsets by least squares, each point weighted by the inverse
// square of its uncertainty. The slope's uncertainty is what the points' own uncertainties
// allow, taken as standard deviations (each is in truth a bound, so this errs wide); when the
// points scatter about the line more than those allow, it is widened by the scatter.
RateFit FitRate(std::span<const OffsetPoint> points);

}  // namespace ks
