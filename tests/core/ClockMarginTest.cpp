#include <gtest/gtest.h>

#include "commands/ClockMargin.h"

namespace ks {
namespace {

using namespace std::chrono_literals;

// The offset's interval against the margin: a clock is left alone only when the whole interval
// is inside, whichever way it is off.
TEST(ClockMarginTest, OnlyAnIntervalWhollyInsideTheMarginIsWithin) {
    struct Case {
        double offsetMs;
        double uncertaintyMs;
        MarginVerdict verdict;
    } const cases[] = {
        {0, 1, MarginVerdict::Within},
        {120, 10, MarginVerdict::Within},
        {-120, 10, MarginVerdict::Within},
        {490, 10, MarginVerdict::Within},  // its far end exactly on the margin
        {495, 10, MarginVerdict::Straddles},
        {-495, 10, MarginVerdict::Straddles},
        {505, 10, MarginVerdict::Straddles},  // the offset beyond, its near end within
        {510, 10, MarginVerdict::Straddles},  // its near end exactly on the margin
        {511, 10, MarginVerdict::Beyond},
        {3000, 44, MarginVerdict::Beyond},
        {-3000, 44, MarginVerdict::Beyond},
    };
    for (const auto& c : cases) {
        const MarginVerdict verdict = JudgeOffset(c.offsetMs, c.uncertaintyMs, 500ms);
        EXPECT_EQ(verdict, c.verdict) << c.offsetMs << " ± " << c.uncertaintyMs;
        EXPECT_EQ(NeedsSetting(verdict), c.verdict != MarginVerdict::Within) << c.offsetMs;
    }
}

TEST(ClockMarginTest, TheReadIsAsPreciseAsTheMarginNeedsWithinTheReadsBounds) {
    struct Case {
        std::chrono::milliseconds margin;
        double precisionMs;
    } const cases[] = {{500ms, 50}, {2s, 200}, {1ms, 1}, {5ms, 1}, {1h, 1000}};
    for (const auto& c : cases) {
        const ClockReadOptions options = ReadForMargin(c.margin);
        EXPECT_DOUBLE_EQ(options.precisionMs, c.precisionMs) << c.margin.count();
        EXPECT_FALSE(options.quick);
    }
}

}  // namespace
}  // namespace ks
