/*
 * Checks the simulated line noise alone and then at work between a master and a served instrument.
 * Alone, it must fault bytes at the rate asked and repeat itself for the same seed. In the served
 * case one register of known value is read again and again, and each result is sorted into right,
 * failed or wrong, where wrong must stay at zero.
 */
#include <gtest/gtest.h>

#include <memory>

#include "ConfigHome.h"
#include "SimLineNoise.h"
#include "SimServer.h"
#include "SimTestSupport.h"
#include "line/Link.h"
#include "modbus/ModbusExchange.h"

namespace ks::sim {
namespace {

using namespace std::chrono_literals;

// Gives a fixed pattern in which neighbours always differ: 11, 48, 85 and so on. As 37 is odd, all
// 256 byte values come up before the pattern repeats.
std::vector<std::uint8_t> Bytes(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
    return bytes;
}

TEST(LineNoiseTest, FaultsBytesAtItsRateAndRepeatsWithItsSeed) {
    const std::vector<std::uint8_t> sent = Bytes(100'000);
    EXPECT_EQ(LineNoise(0.0, 1).Pass(sent), sent);

    LineNoise first(0.01, 42);
    LineNoise again(0.01, 42);
    LineNoise other(0.01, 43);
    const std::vector<std::uint8_t> noisy = first.Pass(sent);
    EXPECT_EQ(again.Pass(sent), noisy) << "the same seed, the same noise";
    EXPECT_NE(other.Pass(sent), noisy);

    // Dropped and doubled bytes shift the rest, so count the faults one at a time.
    int faults = 0;
    // One object serves all the calls, so its random sequence runs on. A new one with the same
    // seed for each byte would repeat the same first draw.
    LineNoise single(0.01, 7);
    for (std::size_t i = 0; i < 20'000; ++i) {
        const std::vector<std::uint8_t> byte{sent[i]};
        if (single.Pass(byte) != byte) ++faults;
    }
    EXPECT_NEAR(faults, 200, 60);  // 1 % of 20,000, within about four standard deviations

    // At rate 1 no byte may come through as it was, so a fault that happens to put the same value
    // back would fail here.
    LineNoise always(1.0, 3);
    for (std::size_t i = 0; i < 1000; ++i) {
        const std::vector<std::uint8_t> byte{sent[i]};
        EXPECT_NE(always.Pass(byte), byte) << i;
    }
}

// Whatever the noise does to a frame, the exchange takes no wrong data for right: a reply is
// either the instrument's own or a failure.
TEST(LineNoiseTest, ANoisyLineNeverPassesWrongDataForRight) {
    test::ScopedConfigHome home;
    ServerOptions options = test::Unpaced();
    options.baud = 115200;
    options.noiseRate = 0.02;
    options.noiseSeed = 2024;
    options.instrument.correctionRegister = 34;
    SimServer server(options);
    ASSERT_TRUE(server.Start());
    ASSERT_EQ(server.LinkAs(6), LinkResult::Linked);
    Link link;
    // A damaged exchange may bring no reply at all, and this short deadline keeps such waits from
    // adding up over 300 reads.
    link.SetReplyDeadline(40ms);
    ASSERT_TRUE(link.OpenPort(5, 115200));
    int right = 0;
    int failed = 0;
    int wrong = 0;
    for (int i = 0; i < 300; ++i) {
        const ExchangeResult read = ReadHoldingRegisters(link, 1, 0x0EE2, 1);
        if (!read.Ok()) {
            ++failed;
        } else if (read.RegisterBytes().size() == 2 && read.RegisterBytes()[0] == 0x00 &&
                   read.RegisterBytes()[1] == 34) {
            ++right;
        } else {
            ++wrong;
        }
    }
    link.ClosePorts();
    server.Stop();
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(failed, 0) << "the noise reached the line";
    // The request has 8 bytes and the reply 7. At 2 % each, 0.98 to the 15th power is about 0.74,
    // or some 220 of 300 reads, so 150 leaves ample room.
    EXPECT_GT(right, 150) << "about 70 % get through at 2 % per byte over 15 bytes";
}

}  // namespace
}  // namespace ks::sim
