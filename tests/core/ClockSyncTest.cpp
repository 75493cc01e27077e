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
    ASSERT_TRUE(report.estimatedErrorMs.has_value());
    EXPECT_GE(*report.estimatedErrorMs, 0.0);
}

}  // namespace
}  // namespace ks
