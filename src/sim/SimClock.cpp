#include "SimClock.h"

#include <cmath>

#include "SimClockScale.h"

namespace ks::sim {
namespace {

constexpr double SecondsPerDay = 86400.0;
constexpr double MillisecondsPerDay = 86'400'000.0;
// A date-time near today carries about half a microsecond of rounding; a value that short of a
// whole second is that second.
constexpr double RoundingSeconds = 1e-6;

}  // namespace

std::optional<TDateTime> DeviceWordTime(DeviceTimeWord word) {
    if (word == 0 || word == DeviceTimeNotSet) return std::nullopt;
    DateTimeFields fields;
    fields.year = static_cast<int>(word >> 26) + 2000;
    fields.month = static_cast<int>((word >> 22) & 0xF) + 1;
    fields.day = static_cast<int>((word >> 17) & 0x1F) + 1;
    fields.hour = static_cast<int>((word >> 12) & 0x1F);
    fields.minute = static_cast<int>((word >> 6) & 0x3F);
    fields.second = static_cast<int>(word & 0x3F);
    fields.millisecond = 0;
    TDateTime value = 0;
    if (!TryEncodeDateTime(fields, value)) return std::nullopt;
    return value;
}

DeviceTimeWord DeviceWordOf(TDateTime value) {
    // Packing rounds to the millisecond, which would show the next second up to half a
    // millisecond early; a clock shows a second only once it has begun.
    const TDateTime second = std::floor(value * SecondsPerDay + RoundingSeconds) / SecondsPerDay;
    const DeviceTimeBytes bytes = PackDeviceTime(second);
    return DeviceTimeWordFromBytes(bytes.data());
}

InstrumentClock::InstrumentClock(double driftPpm, std::uint16_t correctionRegister, double ageDays,
                                 double offsetMs)
    : driftPpm_(driftPpm), correctionRegister_(correctionRegister) {
    followGain_ = ageDays * EffectiveErrorPpm() * 1e-6 + offsetMs / MillisecondsPerDay;
}

double InstrumentClock::EffectiveErrorPpm() const {
    return driftPpm_ - CorrectionPpm(correctionRegister_ & 0xFF);
}

double InstrumentClock::RateFactor() const {
    return 1.0 + EffectiveErrorPpm() * 1e-6;
}

std::optional<TDateTime> InstrumentClock::TimeAt(TDateTime hostTime) const {
    if (heldWord_) return std::nullopt;
    if (following_) return hostTime + followGain_;
    if (stopped_) return base_;
    return base_ + (hostTime - reference_) * RateFactor();
}

DeviceTimeWord InstrumentClock::WordAt(TDateTime hostTime) const {
    if (heldWord_) return *heldWord_;
    return DeviceWordOf(*TimeAt(hostTime));
}

void InstrumentClock::SetWordAt(DeviceTimeWord word, TDateTime hostTime) {
    const std::optional<TDateTime> value = DeviceWordTime(word);
    if (!value) {
        heldWord_ = word;
        return;
    }
    SetTimeAt(*value, hostTime);
}

void InstrumentClock::SetTimeAt(TDateTime value, TDateTime hostTime) {
    heldWord_.reset();
    following_ = false;
    base_ = value;
    reference_ = hostTime;
}

void InstrumentClock::SetStoppedAt(bool stopped, TDateTime hostTime) {
    if (stopped == stopped_) return;
    if (!heldWord_) base_ = *TimeAt(hostTime);
    reference_ = hostTime;
    following_ = false;
    stopped_ = stopped;
}

void InstrumentClock::SetCorrectionRegisterAt(std::uint16_t value, TDateTime hostTime) {
    if (!heldWord_) {
        // Fix the time reached at the old rate before the new one takes over.
        base_ = *TimeAt(hostTime);
        reference_ = hostTime;
        following_ = false;
    }
    correctionRegister_ = value;
}

}  // namespace ks::sim
