#include <sys/timex.h>

#include <gtest/gtest.h>

#include "platform/ClockSync.h"

namespace ks {
namespace {

// The system is asked for real: any process may read the kernel's clock discipline, so the
// answer is never "unknown" here, and it agrees with what the kernel tells this test directly.
TEST(ClockSyncTest, TheKernelsAnswerIsPassedOn) {
    const os::ClockSyncReport report = os::ReadClockSync();
    timex kernel{};
    const int state = ntp_adjtime(&kernel);
    ASSERT_NE(state, -1);
    const bool unsynchronised = state == TIME_ERROR || (kernel.status & STA_UNSYNC) != 0;
    EXPECT_EQ(report.state, unsynchronised ? os::ClockSyncState::Unsynchronised
                                           : os::ClockSyncState::Synchronised);
    // A bound only where the kernel holds a real one: never its 16 s of "none", never 0.
    const bool bounded = kernel.esterror > 0 && kernel.esterror < 16'000'000;
    ASSERT_EQ(report.estimatedErrorMs.has_value(), bounded);
    if (bounded) {
        EXPECT_DOUBLE_EQ(*report.estimatedErrorMs, static_cast<double>(kernel.esterror) / 1000.0);
    }
    ASSERT_TRUE(report.frequencyPpm.has_value());
    EXPECT_NEAR(*report.frequencyPpm, static_cast<double>(kernel.freq) / 65536.0, 1e-9);
    ASSERT_TRUE(report.remainingSlewMs.has_value());
}

}  // namespace
}  // namespace ks
