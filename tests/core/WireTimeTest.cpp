/*
 * Checks that wire time is bytes * 11 / baud, rounded up to whole microseconds: 13 bytes at 115200
 * take 1241.3, so 1242. A zero baud yields zero.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "line/WireTime.h"

namespace ks {
namespace {

TEST(WireTime, CountsElevenBitsAByte) {
    struct Case {
        int bytes;
        std::int32_t baud;
        long long us;
    } const cases[] = {
        {13, 9600, 14896},  // 14.8958 ms, rounded up
        {13, 115200, 1242}, {8, 2400, 36667}, {0, 9600, 0}, {13, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WireTime(c.bytes, c.baud).count(), c.us) << c.bytes << " at " << c.baud;
    }
}

}  // namespace
}  // namespace ks
