/*
 * Estimates how long a calibration must run, either before it starts, by fitting simulated
 * readings, or midway, by scaling the uncertainty reached so far. Both give up beyond
 * LongestMeasurement.
 */
#include "commands/CalibrationTime.h"

#include <cmath>
#include <vector>

#include "commands/RateFit.h"
#include "instrument/CorrectionBand.h"
#include "instrument/CorrectionScale.h"

namespace ks {
namespace {

constexpr std::chrono::seconds LongestMeasurement = std::chrono::hours{24};
// CodeIsCertain's margin: twice the uncertainty either side of the rate.
constexpr double CertainWithin = 2.0;

}  // namespace

std::optional<std::chrono::seconds> ShortestCertainDuration(std::chrono::milliseconds every,
                                                            double readUncertaintyMs) {
    if (every.count() <= 0) return std::nullopt;
    // A rate at a band's centre lies half a band from either bound.
    const CorrectionBand centre = BandOfCode(1);
    const double halfBand = (centre.high - centre.low) / 2;
    std::vector<OffsetPoint> points;
    const double everySeconds = std::chrono::duration<double>(every).count();
    for (int n = 0; n * every <= LongestMeasurement; ++n) {
        // Offsets are all zero because only the fit's uncertainty matters here; it is refitted
        // after each added reading until twice that uncertainty is under half a band.
        points.push_back({n * everySeconds, 0.0, readUncertaintyMs});
        const RateFit fit = FitRate(points);
        if (fit.fitted && CertainWithin * fit.uncertaintyPpm < halfBand) {
            return std::chrono::duration_cast<std::chrono::seconds>(n * every);
        }
    }
    return std::nullopt;
}

std::optional<std::chrono::seconds> SecondsToCertain(double uncorrectedPpm, double uncertaintyPpm,
                                                     double seconds) {
    const CorrectionBand band = BandOfCode(CalcCorrCode(uncorrectedPpm));
    const double room = std::min(uncorrectedPpm - band.low, band.high - uncorrectedPpm);
    // Written as negated comparisons so that a NaN also gives no estimate.
    if (!(room > 0) || !(uncertaintyPpm > 0) || !(seconds > 0)) return std::nullopt;
    const double needed = room / CertainWithin;
    // Room 4 ppm needs 2 ppm; at 16 ppm after 100 s the ratio is 8, and 8 to the power 2/3 is 4,
    // so 400 s in total, counted from the start.
    const double total = seconds * std::pow(uncertaintyPpm / needed, 2.0 / 3.0);
    if (!(total < std::chrono::duration<double>(LongestMeasurement).count())) return std::nullopt;
    return std::chrono::seconds{static_cast<long>(std::ceil(total))};
}

}  // namespace ks
