#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>

#include "Pty.h"
#include "SimLandingJitter.h"
#include "SimServer.h"
#include "SimTestSupport.h"
#include "time/WallTime.h"

namespace ks::sim {
namespace {

using namespace std::chrono_literals;
using ks::test::HexText;
using test::MasterLine;
using test::WithCrc;

TEST(LandingJitter, SpreadsEvenlyOverItsAmplitudeTheSameWayEachRun) {
    LandingJitter jitter(10ms);
    LandingJitter again(10ms);
    std::array<int, 10> tenths{};
    for (int n = 0; n < 40; ++n) {
        const auto delay = jitter.Next();
        EXPECT_EQ(delay, again.Next());
        ASSERT_GE(delay, 0us);
        ASSERT_LE(delay, 10ms);
        ++tenths[static_cast<std::size_t>(std::min<long long>(delay.count() / 1000, 9))];
    }
    // Forty delays, every tenth of the span met three to five times.
    for (const int count : tenths) {
        EXPECT_GE(count, 3);
        EXPECT_LE(count, 5);
    }
    LandingJitter none;
    EXPECT_EQ(none.Next(), 0us);
}

// The instrument takes a clock write when the request lands: its last byte's wire time and the
// jitter's delay after it was sent, never sooner.
TEST(LandingJitter, DelaysWhenTheServedInstrumentTakesARequest) {
    test::ScopedConfigHome configHome;
    ServerOptions options = test::PacedAt(115200);
    options.landingJitter = 40ms;
    SimServer server(options);
    ASSERT_TRUE(server.Start());
    MasterLine line(server.SlavePath());
    ASSERT_TRUE(line.IsOpen());
    LandingJitter expected(40ms);
    constexpr double WireMs = 1.241;  // 13 bytes at 11 bits each
    for (int n = 0; n < 4; ++n) {
        const DeviceTimeBytes word = PackDeviceTime(LocalDateTimeNow() - 1.0);
        const TDateTime sent = LocalDateTimeNow();
        ASSERT_EQ(
            line.Exchange(WithCrc("01 10 0E E0 00 02 04 " + HexText({word.begin(), word.end()})), 8)
                .size(),
            8u);
        const auto record = server.WithInstrument([](Instrument& i) { return i.LastClockWrite(); });
        ASSERT_TRUE(record);
        const double landedMs = (record->arrival - sent) * 86'400'000.0;
        // The computer's clock counts whole milliseconds.
        EXPECT_GE(landedMs, WireMs + static_cast<double>(expected.Next().count()) / 1000 - 1.0)
            << n;
    }
    server.Stop();
}

}  // namespace
}  // namespace ks::sim
