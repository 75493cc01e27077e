#pragma once

#include <cstdint>
#include <optional>

#include "DateTime.h"
#include "IEEE754.h"

namespace ks::sim {

// The instrument's real-time clock: it runs at (1 + error * 1e-6) times the computer's rate,
// where the error is the natural drift minus the correction of the code in force. Time is read
// from ks::Now(), so a test that fixes the computer's clock fixes the instrument's too.
class InstrumentClock {
  public:
    // Follows the computer's clock, ahead of it by what `ageDays` at the effective error gained.
    InstrumentClock(double driftPpm, std::uint16_t correctionRegister, double ageDays);

    DeviceTimeWord Word() const;
    std::optional<TDateTime> Time() const;
    // A valid word runs on from now; an unset or invalid one is held as it is.
    void SetWord(DeviceTimeWord word);
    void SetTime(TDateTime value);

    std::uint16_t CorrectionRegister() const { return correctionRegister_; }
    // The new rate applies from now on; the time so far is kept.
    void SetCorrectionRegister(std::uint16_t value);
    double EffectiveErrorPpm() const;

  private:
    double RateFactor() const;
    std::optional<TDateTime> TimeAt(TDateTime now) const;

    double driftPpm_;
    std::uint16_t correctionRegister_;
    // Running: instrument time = base_ + (Now() - reference_) * RateFactor().
    TDateTime base_ = 0;
    TDateTime reference_ = 0;
    // Until first written or re-rated, the clock is Now() + followGain_.
    bool following_ = true;
    TDateTime followGain_ = 0;
    // Set when the clock holds a word that is no time; it then stands still.
    std::optional<DeviceTimeWord> heldWord_;
};

// The date-time a word stands for; empty for 0, all ones or fields outside the calendar.
std::optional<TDateTime> DeviceWordTime(DeviceTimeWord word);
DeviceTimeWord DeviceWordOf(TDateTime value);

}  // namespace ks::sim
