#pragma once

#include <cstdint>

// The instrument's registers and coils that this system uses, named once for the commands and
// the simulated instrument alike.

namespace ks::reg {

// Holding registers.
inline constexpr std::uint16_t Clock = 0x0EE0;           // two registers: the clock's time word
inline constexpr std::uint16_t CorrectionCode = 0x0EE2;  // the code in its low byte
inline constexpr std::uint16_t LastSetting = 0x041A;     // two registers: the last setting's word
inline constexpr std::uint16_t TimeWordRegisters = 2;
// The clock read takes the code in force with the clock's two registers.
inline constexpr std::uint16_t ClockWithCode = 3;

// Channel c's reading: eight registers from ChannelBase + ChannelStride x c.
inline constexpr std::uint16_t ChannelBase = 0x7F00;
inline constexpr std::uint16_t ChannelStride = 8;
inline constexpr std::uint16_t ChannelRegisters = 8;

constexpr std::uint16_t ChannelBlock(int channel) {
    return static_cast<std::uint16_t>(ChannelBase + ChannelStride * channel);
}

// Coils: the sensor-break switches, one per channel.
inline constexpr std::uint16_t SensorBreakSwitches = 0x0960;
inline constexpr std::uint16_t SensorBreakSwitchCount = 16;

}  // namespace ks::reg
