#pragma once

#include <cstdint>
#include <optional>

#include "time/DateTime.h"
#include "time/DeviceTimeWord.h"
#include "time/WallTime.h"

namespace ks::sim {

// The instrument's real-time clock: it runs at (1 + error * 1e-6) times the computer's rate,
// where the error is the natural drift minus the correction of the code in force. Its time has
// a fraction of a second, and its word shows the whole seconds of it, so a write restarts the
// second as a real clock's divider does. Every call that names no moment takes the computer's clock
// (SystemWallClock), so a test that fixes the computer's clock fixes the instrument's too.
class InstrumentClock {
  public:
    // Follows the computer's clock, ahead of it by what `ageDays` at the effective error gained
    // plus `offsetMs` (negative: behind), until it is first written or re-rated.
    InstrumentClock(double driftPpm, std::uint16_t correctionRegister, double ageDays,
                    double offsetMs = 0.0);

    DeviceTimeWord Word() const { return WordAt(LocalDateTimeNow()); }
    DeviceTimeWord WordAt(TDateTime hostTime) const;
    // Empty while the clock holds a word that is no time.
    std::optional<TDateTime> Time() const { return TimeAt(LocalDateTimeNow()); }
    std::optional<TDateTime> TimeAt(TDateTime hostTime) const;

    // A valid word runs on from `hostTime`, its second beginning there; an unset or invalid one
    // is held as it is.
    void SetWord(DeviceTimeWord word) { SetWordAt(word, LocalDateTimeNow()); }
    void SetWordAt(DeviceTimeWord word, TDateTime hostTime);
    void SetTime(TDateTime value) { SetTimeAt(value, LocalDateTimeNow()); }
    void SetTimeAt(TDateTime value, TDateTime hostTime);

    // A stopped clock keeps the time it reached, and a write only changes what it shows; started
    // again, it runs on from `hostTime`.
    void SetStoppedAt(bool stopped, TDateTime hostTime);
    bool Stopped() const { return stopped_; }

    std::uint16_t CorrectionRegister() const { return correctionRegister_; }
    // The new rate applies from `hostTime` on; the time reached so far is kept.
    void SetCorrectionRegister(std::uint16_t value) {
        SetCorrectionRegisterAt(value, LocalDateTimeNow());
    }
    void SetCorrectionRegisterAt(std::uint16_t value, TDateTime hostTime);
    double EffectiveErrorPpm() const;

  private:
    double RateFactor() const;

    double driftPpm_;
    std::uint16_t correctionRegister_;
    // Running: instrument time = base_ + (host time - reference_) * RateFactor(); stopped: base_.
    TDateTime base_ = 0;
    TDateTime reference_ = 0;
    // Until first written or re-rated, the clock is host time + followGain_.
    bool following_ = true;
    TDateTime followGain_ = 0;
    // Set when the clock holds a word that is no time; it then stands still.
    std::optional<DeviceTimeWord> heldWord_;
    bool stopped_ = false;
};

// The date-time a word stands for; empty for 0, all ones or fields outside the calendar.
std::optional<TDateTime> DeviceWordTime(DeviceTimeWord word);
// The word of the whole second `value` is in (the fraction is dropped, never rounded up).
DeviceTimeWord DeviceWordOf(TDateTime value);

}  // namespace ks::sim
