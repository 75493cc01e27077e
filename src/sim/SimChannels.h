#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <random>

namespace ks::sim {

inline constexpr int ChannelCount = 16;
using ChannelBlock = std::array<std::uint8_t, 16>;

inline constexpr std::uint8_t ChannelNotReadyFlag = 0x01;   // block byte 0
inline constexpr std::uint8_t SensorBreakStatusBit = 0x80;  // block byte 1, while the coil is on

// A block with the three readings as big-endian IEEE singles and a correct checksum in byte 14.
ChannelBlock BuildChannelBlock(std::uint8_t flags, std::uint8_t status, float value1, float value2,
                               float value3);
// ~(sum of bytes 1..13) & 0xFF.
std::uint8_t ChannelChecksum(const ChannelBlock& block);

// The 16 measuring channels: live readings that wander slowly with noise around plausible
// voltages, or whatever a test scripted.
class Channels {
  public:
    explicit Channels(std::uint32_t noiseSeed);

    ChannelBlock Read(int channel, bool sensorBreak);

    void SetRaw(int channel, const ChannelBlock& block) { state_[channel].raw = block; }
    void SetValues(int channel, float value1, float value2, float value3);
    void SetNotReady(int channel, bool notReady) { state_[channel].notReady = notReady; }
    void SetBadChecksum(int channel, bool bad) { state_[channel].badChecksum = bad; }
    void SetStatusBits(int channel, std::uint8_t bits) { state_[channel].statusBits = bits; }
    void Reset(int channel) { state_[channel] = {}; }

  private:
    struct State {
        std::optional<ChannelBlock> raw;
        std::optional<std::array<float, 3>> values;
        bool notReady = false;
        bool badChecksum = false;
        std::uint8_t statusBits = 0;
    };
    std::array<float, 3> LiveValues(int channel);

    std::array<State, ChannelCount> state_{};
    std::mt19937 noise_;
};

}  // namespace ks::sim
