#include "SimClock.h"

#include "SimClockScale.h"

namespace ks::sim {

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
    const DeviceTimeBytes bytes = PackDeviceTime(value);
    return DeviceTimeWordFromBytes(bytes.data());
}

InstrumentClock::InstrumentClock(double driftPpm, std::uint16_t correctionRegister, double ageDays)
    : driftPpm_(driftPpm), correctionRegister_(correctionRegister) {
    followGain_ = ageDays * EffectiveErrorPpm() * 1e-6;
}

double InstrumentClock::EffectiveErrorPpm() const {
    return driftPpm_ - CorrectionPpm(correctionRegister_ & 0xFF);
}

double InstrumentClock::RateFactor() const {
    return 1.0 + EffectiveErrorPpm() * 1e-6;
}

std::optional<TDateTime> InstrumentClock::Time() const {
    return TimeAt(Now());
}

std::optional<TDateTime> InstrumentClock::TimeAt(TDateTime now) const {
    if (heldWord_) return std::nullopt;
    if (following_) return now + followGain_;
    return base_ + (now - reference_) * RateFactor();
}

DeviceTimeWord InstrumentClock::Word() const {
    if (heldWord_) return *heldWord_;
    return DeviceWordOf(*Time());
}

void InstrumentClock::SetWord(DeviceTimeWord word) {
    const std::optional<TDateTime> value = DeviceWordTime(word);
    if (!value) {
        heldWord_ = word;
        return;
    }
    SetTime(*value);
}

void InstrumentClock::SetTime(TDateTime value) {
    heldWord_.reset();
    following_ = false;
    base_ = value;
    reference_ = Now();
}

void InstrumentClock::SetCorrectionRegister(std::uint16_t value) {
    if (!heldWord_) {
        // Fix the time reached at the old rate before the new one takes over.
        const TDateTime now = Now();
        base_ = *TimeAt(now);
        reference_ = now;
        following_ = false;
    }
    correctionRegister_ = value;
}

}  // namespace ks::sim
