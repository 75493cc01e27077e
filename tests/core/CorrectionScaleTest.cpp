/*
 * Checks the mapping between a correction in ppm and its integer code in both directions. The
 * bounds table is held to exact decimal values, the encoder is tried on both sides of its band
 * edges, the decoder at band centres, and then both in a round trip. Code 32 decodes to zero, yet
 * the encoder must not produce it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "instrument/CorrectionScale.h"

namespace ks {
namespace {

TEST(CorrectionBounds, EachEntryIsTheDoubleNearestItsHundredths) {
    // Far bounds are odd multiples of 2.17 (217 hundredths); the zero band ends at -2.18 below.
    for (int c = 0; c < CorrectionCodeCount; ++c) {
        const int step = c % 32;
        // Integer hundredths keep the expected value exact until strtod rounds it once: entry 33
        // has step 1, so 3 * 217 = 651 gives "-6.51". Multiplying doubles could differ in the last
        // bit, which EXPECT_EQ would report.
        long hundredths = (2 * step + 1) * 217L;
        if (c == 32) hundredths = 218;
        char text[32];
        std::snprintf(text, sizeof text, "%s%ld.%02ld", c >= 32 ? "-" : "", hundredths / 100,
                      hundredths % 100);
        EXPECT_EQ(CorrectionBounds[c], std::strtod(text, nullptr)) << "entry " << c << " " << text;
    }
}

// A bound belongs to the band nearer zero: 6.51 gives 1, 6.5100001 gives 2. Beyond the scale the
// code stays at 31 or 63.
TEST(CalcCorrCode, Boundaries) {
    struct Case {
        double ppm;
        int code;
    } const cases[] = {
        {0, 0},
        {2.17, 0},
        {2.1700001, 1},
        {-2.17, 0},
        {-2.175, 0},
        {-2.18, 0},
        {-2.1800001, 33},
        {6.51, 1},
        {6.5100001, 2},
        {-6.51, 33},
        {-6.5100001, 34},
        {4.34, 1},
        {-4.34, 33},
        {8.68, 2},
        {-8.68, 34},
        {67.27, 15},
        {67.2700001, 16},
        {-67.27, 47},
        {-67.2700001, 48},
        {132.37, 30},
        {132.38, 31},
        {136.71, 31},
        {136.72, 31},
        {1000, 31},
        {std::numeric_limits<double>::max(), 31},
        {-132.37, 62},
        {-132.38, 63},
        {-136.72, 63},
        {-1000, 63},
        {std::numeric_limits<double>::lowest(), 63},
    };
    for (const Case& c : cases) EXPECT_EQ(CalcCorrCode(c.ppm), c.code) << c.ppm;
}

TEST(CalcPpm, BandCentres) {
    struct Case {
        int code;
        double ppm;
    } const cases[] = {
        {0, 0},       {32, 0},     {1, 4.34},   {2, 8.68},   {15, 65.1},
        {31, 134.54}, {33, -4.34}, {34, -8.68}, {47, -65.1}, {63, -134.54},
    };
    for (const Case& c : cases) EXPECT_NEAR(CalcPpm(c.code), c.ppm, 1e-9) << c.code;
    EXPECT_EQ(CalcPpm(32), 0.0);
}

TEST(CorrectionScale, CodesRoundTripThroughTheirCentres) {
    for (int c = 0; c < CorrectionCodeCount; ++c) {
        // Code 32 shares its centre, 0, with code 0, so it comes back as 0.
        EXPECT_EQ(CalcCorrCode(CalcPpm(c)), c == 32 ? 0 : c) << "code " << c;
    }
}

TEST(CorrectionScale, NoInputGivesThirtyTwo) {
    // Walk across the whole scale and past both ends in steps finer than a hundredth, and try
    // every bound and its neighbouring doubles.
    for (long k = -15000000; k <= 15000000; k += 37) {
        const double ppm = static_cast<double>(k) * 1e-5;
        ASSERT_NE(CalcCorrCode(ppm), 32) << ppm;
    }
    for (const double bound : CorrectionBounds) {
        for (const double ppm : {std::nextafter(bound, -1e9), bound, std::nextafter(bound, 1e9)}) {
            ASSERT_NE(CalcCorrCode(ppm), 32) << ppm;
        }
    }
    // -0.0 compares equal to 0.0 but carries the sign bit; choosing the half by that bit would
    // give 32.
    EXPECT_NE(CalcCorrCode(-0.0), 32);
}

}  // namespace
}  // namespace ks
