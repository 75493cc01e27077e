/*
 * Builds the 16-byte blocks that the simulated measuring channels answer with. A read takes the
 * channel's raw block if one is set; otherwise it picks scripted or live values, adds flags and
 * status, and seals the block with a checksum. Settings persist per channel until changed or
 * reset, while all channels draw noise from one shared generator.
 */
#include "SimChannels.h"

#include <bit>
#include <chrono>
#include <cmath>

namespace ks::sim {
namespace {

void PutSingle(ChannelBlock& block, int offset, float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) {
        // Shifts of 24, 16, 8 and 0 put the most significant byte first whatever the host's byte
        // order.
        block[static_cast<std::size_t>(offset + i)] =
            static_cast<std::uint8_t>(bits >> (24 - 8 * i));
    }
}

// Seconds on a monotonic clock, for the slow wander of live readings.
double WanderSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

std::uint8_t ChannelChecksum(const ChannelBlock& block) {
    unsigned sum = 0;
    // The flags in byte 0 are outside the sum, so they can change without affecting the checksum.
    // A sum of 0x1FE gives 0x01.
    for (int i = 1; i <= 13; ++i) sum += block[static_cast<std::size_t>(i)];
    return static_cast<std::uint8_t>(~sum & 0xFF);
}

ChannelBlock BuildChannelBlock(std::uint8_t flags, std::uint8_t status, float value1, float value2,
                               float value3) {
    ChannelBlock block{};
    block[0] = flags;
    block[1] = status;
    PutSingle(block, 2, value1);
    PutSingle(block, 6, value2);
    PutSingle(block, 10, value3);
    // Must come after the status and all three values are in place, since the sum covers them.
    // Byte 15 stays zero.
    block[14] = ChannelChecksum(block);
    return block;
}

Channels::Channels(std::uint32_t noiseSeed) : noise_(noiseSeed) {}

void Channels::SetValues(int channel, float value1, float value2, float value3) {
    state_[static_cast<std::size_t>(channel)].values = std::array<float, 3>{value1, value2, value3};
}

std::array<float, 3> Channels::LiveValues(int channel) {
    // A sensor supply near 2.5 V, a signal near 1 V and a small offset voltage, each drifting
    // slowly and carrying a little noise, different per channel.
    const float c = static_cast<float>(channel);
    const std::array<float, 3> centre{2.5f + 0.01f * c, 1.0f + 0.05f * c, 0.002f * (c + 1.0f)};
    const std::array<float, 3> wander{0.002f, 0.02f, 0.0005f};
    const std::array<float, 3> sigma{0.0002f, 0.001f, 0.00005f};
    // The wander follows real time, so a fixed seed repeats the noise sequence but not the exact
    // readings.
    const double t = WanderSeconds();
    std::array<float, 3> values{};
    for (std::size_t i = 0; i < 3; ++i) {
        std::normal_distribution<float> noise(0.0f, sigma[i]);
        // The three values swing with periods of about 188, 232 and 276 seconds, and each channel
        // runs one radian ahead of the one before.
        const double phase = t / (30.0 + 7.0 * static_cast<double>(i)) + channel;
        values[i] = centre[i] + wander[i] * static_cast<float>(std::sin(phase)) + noise(noise_);
    }
    return values;
}

ChannelBlock Channels::Read(int channel, bool sensorBreak) {
    const State& state = state_[static_cast<std::size_t>(channel)];
    // A raw block goes out untouched: scripted values, status bits, the not-ready flag, sensor
    // break and checksum corruption are all ignored.
    if (state.raw) return *state.raw;
    const std::array<float, 3> values = state.values ? *state.values : LiveValues(channel);
    const auto status =
        static_cast<std::uint8_t>(state.statusBits | (sensorBreak ? SensorBreakStatusBit : 0));
    ChannelBlock block = BuildChannelBlock(state.notReady ? ChannelNotReadyFlag : 0, status,
                                           values[0], values[1], values[2]);
    // Inverting the finished checksum guarantees a mismatch, whatever the block holds.
    if (state.badChecksum) block[14] = static_cast<std::uint8_t>(~block[14]);
    return block;
}

}  // namespace ks::sim
