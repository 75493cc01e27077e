#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "SimChannels.h"
#include "SimClock.h"
#include "instrument/RegisterMap.h"
#include "time/DateTime.h"
#include "time/DeviceTimeWord.h"
#include "time/WallTime.h"

namespace ks::sim {

using Frame = std::vector<std::uint8_t>;

// The instrument's registers, as the system's register map names them.
inline constexpr std::uint16_t ClockRegister = reg::Clock;  // two registers: DeviceTimeWord
inline constexpr std::uint16_t CorrectionRegister = reg::CorrectionCode;  // low byte: the code
inline constexpr std::uint16_t LastSettingRegister = reg::LastSetting;    // two registers
inline constexpr std::uint16_t ChannelRegisterBase = reg::ChannelBase;
inline constexpr std::uint16_t SensorBreakCoilBase = reg::SensorBreakSwitches;

// Modbus exception codes the instrument answers with.
inline constexpr std::uint8_t IllegalFunction = 0x01;
inline constexpr std::uint8_t IllegalDataAddress = 0x02;
inline constexpr std::uint8_t IllegalDataValue = 0x03;

// Replies of an instrument that answers the function asked, with a sound frame, yet not the
// request: the master must not take such a write as done.
enum class Misreply {
    None,
    EchoOtherRegister,  // a write is echoed with the register after the one asked, and not done
    EchoOtherCount,     // a write is echoed with one less than the quantity asked, and not done
    ReadByteCountOff,   // a read's byte count says two bytes more than the reply carries
};

struct InstrumentOptions {
    std::uint8_t address = 1;
    // Natural rate error of the clock in ppm; positive runs fast.
    double driftPpm = 0.0;
    // Initial content of the correction code's register (the code in its low byte).
    std::uint16_t correctionRegister = 0;
    // Days since the clock was last set: the last-setting word is the computer's time this many
    // days ago, and the clock has gained the effective rate error over them.
    double ageDays = 0.0;
    // How far the clock is ahead of the computer's (negative: behind) on top of what it gained,
    // in milliseconds, until it is first written.
    double clockOffsetMs = 0.0;
    // Seed of the channels' measurement noise.
    std::uint32_t noiseSeed = 7342;
    Misreply misreply = Misreply::None;
};

// One write of the clock word over the line, as the instrument took it.
struct ClockWriteRecord {
    // The computer's clock when the frame's last byte arrived: the moment the word's second began.
    TDateTime arrival = 0;
    DeviceTimeWord word = DeviceTimeNotSet;

    // The instrument's clock minus the computer's at that moment, in milliseconds (positive: the
    // instrument ahead); empty for a word that is no time.
    std::optional<double> ErrorMs() const;
};

// The instrument's registers and coils behind a Modbus RTU slave. Answers one complete request
// frame at a time; knows no I/O and no locking (SimServer serialises access).
class Instrument {
  public:
    explicit Instrument(const InstrumentOptions& options = {});

    // The reply to one request frame (CRC included), or nothing: a bad CRC, another slave's
    // address, or a broadcast (address 0, whose writes are applied) get no reply. The instrument
    // acts at `arrival` on the computer's clock, the moment the frame's last byte arrived: reads
    // of the clock show it then, and a clock write starts its second then.
    std::optional<Frame> Answer(std::span<const std::uint8_t> request, TDateTime arrival);
    // As if the frame arrived now.
    std::optional<Frame> Answer(std::span<const std::uint8_t> request);

    // An exception reply to `request` with `code`, as this instrument would frame it.
    Frame ExceptionReply(std::span<const std::uint8_t> request, std::uint8_t code) const;

    void SetMisreply(Misreply misreply) { misreply_ = misreply; }

    std::uint8_t Address() const { return address_; }
    void SetAddress(std::uint8_t address) { address_ = address; }

    // --- clock ------------------------------------------------------------------------------
    // The word a read of the clock's registers would return now.
    DeviceTimeWord ClockWord() const;
    // The clock now as a date-time, fraction of a second included; empty while it holds an unset
    // word (0 or all ones).
    std::optional<TDateTime> ClockTime() const;
    // The clock when the computer's clock shows `hostTime`.
    std::optional<TDateTime> ClockTimeAt(TDateTime hostTime) const;
    // The clock minus the computer's now, in milliseconds (positive: the instrument ahead).
    std::optional<double> ClockOffsetMs() const;
    // The latest write of the clock word over the line (not by the Set calls here).
    std::optional<ClockWriteRecord> LastClockWrite() const { return lastClockWrite_; }
    // As if the word had been written to the clock's registers: a valid word runs on from now, an
    // unset or invalid one is kept as it is and does not run.
    void SetClockWord(DeviceTimeWord word);
    // The clock at `value` now, running on from there.
    void SetClockTime(TDateTime value);

    // A clock whose oscillator has stopped: it shows the second it reached, and after a write the
    // word written, until it is started again.
    void SetClockStopped(bool stopped) { clock_.SetStoppedAt(stopped, LocalDateTimeNow()); }

    DeviceTimeWord LastSettingWord() const;
    void SetLastSettingWord(DeviceTimeWord word);

    // The correction code's register, both bytes; the low byte is the correction code in force.
    std::uint16_t CorrectionRegisterValue() const { return clock_.CorrectionRegister(); }
    void SetCorrectionRegisterValue(std::uint16_t value);
    int CorrectionCode() const { return clock_.CorrectionRegister() & 0xFF; }
    // Natural error minus what the code in force corrects, in ppm.
    double EffectiveErrorPpm() const { return clock_.EffectiveErrorPpm(); }

    // --- channels and coils -----------------------------------------------------------------
    // The block a read of channel c would return now (live channels get a fresh reading).
    ChannelBlock ReadChannelBlock(int channel);
    // Serves exactly these 16 bytes for the channel until ResetChannel.
    void SetChannelBlock(int channel, const ChannelBlock& block);
    // Fixed readings without noise, with a correct checksum; ready flag, status and coils apply.
    void SetChannelValues(int channel, float value1, float value2, float value3);
    void SetChannelNotReady(int channel, bool notReady);
    void SetChannelBadChecksum(int channel, bool bad);
    // Extra status bits ORed into a live channel's status byte.
    void SetChannelStatusBits(int channel, std::uint8_t bits);
    // Back to live readings with no faults.
    void ResetChannel(int channel);

    // Bit c is sensor-break coil c.
    std::uint16_t Coils() const { return coils_; }
    void SetCoils(std::uint16_t coils) { coils_ = coils; }
    bool Coil(int index) const { return ((coils_ >> index) & 1u) != 0; }

  private:
    // What one read request sees, taken once so that its registers agree with each other.
    struct ReadSnapshot {
        TDateTime arrival = 0;
        std::optional<DeviceTimeBytes> clock;
        std::array<std::optional<ChannelBlock>, ChannelCount> blocks;
    };
    Frame ReadHoldingRegisters(std::span<const std::uint8_t> request, TDateTime arrival);
    Frame WriteMultipleCoils(std::span<const std::uint8_t> request);
    Frame WriteMultipleRegisters(std::span<const std::uint8_t> request, TDateTime arrival);
    static bool IsReadableRegister(std::uint16_t reg);
    std::uint16_t ReadRegister(std::uint16_t reg, ReadSnapshot& snapshot);
    static bool IsWritableRegister(std::uint16_t reg);
    void WriteRegister(std::uint16_t reg, std::uint16_t value, TDateTime arrival);
    // A write's reply: its first register and quantity echoed, or the misreply's instead.
    Frame WriteEcho(std::span<const std::uint8_t> request, std::uint16_t start,
                    std::uint16_t quantity) const;
    bool MisrepliesToWrites() const {
        return misreply_ == Misreply::EchoOtherRegister || misreply_ == Misreply::EchoOtherCount;
    }

    std::uint8_t address_;
    Misreply misreply_;
    InstrumentClock clock_;
    std::optional<ClockWriteRecord> lastClockWrite_;
    std::uint16_t lastSetting_[2] = {0xFFFF, 0xFFFF};
    Channels channels_;
    std::uint16_t coils_ = 0;
};

}  // namespace ks::sim
