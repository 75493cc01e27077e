#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "commands/RateFit.h"

namespace ks {
namespace {

// Offsets on a clock gaining `ppm`, read every `every` seconds to `uncertaintyMs`, each off the
// line by the next of `errorsMs`.
std::vector<OffsetPoint> Readings(double ppm, double every, double uncertaintyMs,
                                  const std::vector<double>& errorsMs) {
    std::vector<OffsetPoint> points;
    for (std::size_t n = 0; n < errorsMs.size(); ++n) {
        const double t = static_cast<double>(n) * every;
        points.push_back({t, 250.0 + ppm * 1e-3 * t + errorsMs[n], uncertaintyMs});
    }
    return points;
}

TEST(RateFit, GivesTheSlopeInPpmAndWhatTheReadingsAllowItToBeOffBy) {
    struct Case {
        const char* name;
        std::vector<OffsetPoint> points;
        double ratePpm;
        double uncertaintyPpm;
    } const cases[] = {
        // Two readings an hour apart, +-1 ms each: sqrt(2) ms in 3600 s.
        {"two readings", Readings(37.3, 3600, 1.0, {0, 0}), 37.3, 1000 * std::sqrt(2.0) / 3600},
        // Five a minute apart on the line: sum of squared distances from the middle, 36000 s^2.
        {"on the line", Readings(-61.0, 60, 1.0, {0, 0, 0, 0, 0}), -61.0,
         1000 / std::sqrt(36000.0)},
        // Within their uncertainties: the uncertainty is the readings' own.
        {"scatter within", Readings(10.0, 60, 1.0, {0.5, -0.5, 0.5, -0.5, 0.5}), 10.0,
         1000 / std::sqrt(36000.0)},
    };
    for (const Case& c : cases) {
        const RateFit fit = FitRate(c.points);
        ASSERT_TRUE(fit.fitted) << c.name;
        EXPECT_NEAR(fit.uncertaintyPpm, c.uncertaintyPpm, 1e-6) << c.name;
        EXPECT_NEAR(fit.ratePpm, c.ratePpm, fit.uncertaintyPpm) << c.name;
    }
}

TEST(RateFit, APreciseReadingWeighsMoreAndScatterBeyondTheUncertaintiesWidensTheResult) {
    // The middle reading 3 ms off: taken at +-0.1 ms it drags the line; at +-10 ms it hardly does.
    std::vector<OffsetPoint> points = Readings(0.0, 60, 1.0, {0, 0, 3, 0, 0});
    points[2].uncertaintyMs = 10;
    const RateFit loose = FitRate(points);
    EXPECT_NEAR(loose.ratePpm, 0.0, 1e-9);  // symmetric: only the intercept moves
    points[4].offsetMs += 3;
    points[4].uncertaintyMs = 0.1;
    const RateFit tight = FitRate(points);
    points[4].uncertaintyMs = 10;
    const RateFit weak = FitRate(points);
    EXPECT_GT(tight.ratePpm, weak.ratePpm);

    // Readings that scatter by 5 ms, each claiming 1 ms: the slope's uncertainty grows with
    // the scatter instead of claiming what the readings did not deliver.
    const RateFit honest = FitRate(Readings(0.0, 60, 1.0, {0, 0, 0, 0, 0, 0}));
    const RateFit scattered = FitRate(Readings(0.0, 60, 1.0, {5, -5, 5, -5, 5, -5}));
    EXPECT_GT(scattered.uncertaintyPpm, 3 * honest.uncertaintyPpm);
}

TEST(RateFit, NeedsTwoMomentsForARate) {
    EXPECT_FALSE(FitRate({}).fitted);
    EXPECT_FALSE(FitRate(Readings(5.0, 60, 1.0, {0})).fitted);
    EXPECT_FALSE(FitRate(Readings(5.0, 0, 1.0, {0, 1})).fitted);
}

}  // namespace
}  // namespace ks
