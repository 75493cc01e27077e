#include <gtest/gtest.h>

#include <chrono>

#include "platform/Pause.h"

namespace ks {
namespace {

using namespace std::chrono_literals;

// A second-aligned write goes when its pause ends: an early end would send the word for a
// second that has not begun. (How late it may end is the clock-accuracy benchmark's to show.)
TEST(PauseFor, NeverEndsEarly) {
    for (const std::chrono::microseconds duration : {1us, 999us, 1000us, 7300us, 20000us}) {
        const auto start = std::chrono::steady_clock::now();
        os::PauseFor(duration);
        EXPECT_GE(std::chrono::steady_clock::now() - start, duration) << duration.count();
    }
}

TEST(PauseFor, NothingToWaitReturnsAtOnce) {
    for (const std::chrono::microseconds duration : {0us, -5000us}) {
        const auto start = std::chrono::steady_clock::now();
        os::PauseFor(duration);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << duration.count();
    }
}

}  // namespace
}  // namespace ks
