#include <chrono>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "instrument/LineSpeedMeasure.h"
#include "line/WireTime.h"

namespace ks {
namespace {

using namespace std::chrono_literals;

TEST(LineSpeedMeasure, TellsTheSpeedFromTheRoundTripsOfLongerReplies) {
    constexpr int Extra = 14;  // a channel block's reply beyond a one-register read's
    struct Case {
        const char* what;
        std::vector<std::chrono::microseconds> shorter, longer;
        std::optional<std::int32_t> speed;
    } const cases[] = {
        // The quickest of each stands for the line; a network's delays only add to one read.
        {"9600 on a loopback",
         {20'000us, 22'500us, 20'400us},
         {36'100us, 41'000us, 36'500us},
         9600},
        {"2400 with one slow read", {40'000us, 90'000us}, {104'300us, 105'000us}, 2400},
        {"4800", {10'000us}, {42'300us}, 4800},
        {"19200", {5'000us}, {13'200us}, 19200},
        {"38400", {5'000us}, {9'000us}, 38400},
        {"115200 shows as the fastest told apart", {5'000us}, {6'300us}, 38400},
        {"longer replies no slower", {5'000us}, {5'000us}, std::nullopt},
        {"no long read", {5'000us}, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LineSpeedFromRoundTrips(c.shorter, c.longer, Extra), c.speed) << c.what;
    }
    // The wire time the 9600 case stands on: 14 bytes x 11 bits.
    EXPECT_EQ(WireTime(Extra, 9600), 16'042us);
}

}  // namespace
}  // namespace ks
