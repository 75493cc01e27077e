/*
 * Fits a weighted straight line through clock offsets in separate passes over the points. The
 * first finds their weighted centre, the second the slope about that centre, and a third, for more
 * than two points, the scatter that may widen the uncertainty.
 */
#include "commands/RateFit.h"

#include <algorithm>
#include <cmath>

namespace ks {
namespace {

// The offset's milliseconds per second of the computer's clock, in ppm.
constexpr double PpmPerMillisecondPerSecond = 1000.0;
// Below this an uncertainty counts as this: a point is never taken as exact.
constexpr double SmallestUncertaintyMs = 1e-3;

}  // namespace

RateFit FitRate(std::span<const OffsetPoint> points) {
    double sw = 0, st = 0, so = 0;
    for (const OffsetPoint& p : points) {
        const double u = std::max(p.uncertaintyMs, SmallestUncertaintyMs);
        const double w = 1 / (u * u);
        sw += w;
        st += w * p.seconds;
        so += w * p.offsetMs;
    }
    // Turned away before the divisions below: with no points sw is 0.
    if (points.size() < 2) return {};
    const double meanT = st / sw;
    const double meanO = so / sw;
    double stt = 0, sto = 0;
    for (const OffsetPoint& p : points) {
        const double u = std::max(p.uncertaintyMs, SmallestUncertaintyMs);
        const double w = 1 / (u * u);
        stt += w * (p.seconds - meanT) * (p.seconds - meanT);
        sto += w * (p.seconds - meanT) * (p.offsetMs - meanO);
    }
    // Points all at one moment give no slope and would divide by zero; written negated, the test
    // also turns away a NaN.
    if (!(stt > 0)) return {};
    const double slope = sto / stt;
    double spread = 1;
    if (points.size() > 2) {
        double chi2 = 0;
        for (const OffsetPoint& p : points) {
            const double u = std::max(p.uncertaintyMs, SmallestUncertaintyMs);
            const double r = p.offsetMs - (meanO + slope * (p.seconds - meanT));
            chi2 += r * r / (u * u);
        }
        // The line itself uses up two degrees of freedom. Scatter can only widen the result: four
        // points with chi2 18 give sqrt(18 / 2) = 3, while a chi2 of 1 leaves the factor at 1.
        spread = std::max(1.0, std::sqrt(chi2 / static_cast<double>(points.size() - 2)));
    }
    return {true, slope * PpmPerMillisecondPerSecond,
            spread * PpmPerMillisecondPerSecond / std::sqrt(stt)};
}

}  // namespace ks
