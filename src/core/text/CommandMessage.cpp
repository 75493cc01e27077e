/*
 * Checks time words read from the instrument and turns a command's failure into the sentence the
 * operator reads. The two word checks return a failure that holds only a code and a number. The
 * wording comes later, when CommandMessageText looks up the code and adds the number for the codes
 * that name one. No state is kept between calls.
 */
#include "text/CommandMessage.h"

#include <cstdint>
#include <cstdio>

namespace ks {
namespace {

std::string InvalidWordText(const char* start, int word) {
    char hex[16];
    // The cast to 32 unsigned bits prints a negative int as its bit pattern: -1 gives 0xFFFFFFFF,
    // ten characters and a terminator within the 16.
    std::snprintf(hex, sizeof hex, "0x%08X",
                  static_cast<unsigned>(static_cast<std::uint32_t>(word)));
    return start + std::string(hex) + InvalidTimeWordTailText;
}

CommandFailure WordFailure(DeviceTimeWord word, CommandMessage notSet, CommandMessage invalid) {
    // Not set is tested before invalid, so a word that holds no time is reported as not set,
    // whatever the calendar check would say of it.
    if (!HoldsTime(word)) return {notSet};
    if (!IsCalendarTimeWord(word)) return {invalid, static_cast<int>(word)};
    return {};
}

}  // namespace

CommandFailure ClockWordFailure(DeviceTimeWord word) {
    return WordFailure(word, CommandMessage::InstrumentClockNotSet,
                       CommandMessage::InstrumentClockInvalid);
}

CommandFailure LastSettingWordFailure(DeviceTimeWord word) {
    return WordFailure(word, CommandMessage::LastSettingNotSet, CommandMessage::LastSettingInvalid);
}

std::string CommandMessageText(const CommandFailure& failure) {
    switch (failure.message) {
        case CommandMessage::None:
            return {};
        case CommandMessage::ClockWriteFailed:
            return ClockWriteFailedText;
        case CommandMessage::LastSettingWriteFailed:
            return LastSettingWriteFailedText;
        case CommandMessage::ClockReadFailed:
            return ClockReadFailedText;
        case CommandMessage::LastSettingReadFailed:
            return LastSettingReadFailedText;
        case CommandMessage::InstrumentClockNotSet:
            return InstrumentClockNotSetText;
        case CommandMessage::LastSettingNotSet:
            return LastSettingNotSetText;
        case CommandMessage::InstrumentClockInvalid:
            return InvalidWordText(InstrumentClockInvalidText, failure.value);
        case CommandMessage::LastSettingInvalid:
            return InvalidWordText(LastSettingInvalidText, failure.value);
        case CommandMessage::NoTimeElapsed:
            return NoTimeElapsedText;
        case CommandMessage::ClockBeforeLastSetting:
            return ClockBeforeLastSettingText;
        case CommandMessage::InvalidCorrectionCode:
            return InvalidCorrectionCodeText + std::to_string(failure.value) + ".";
        case CommandMessage::ClockStopped:
            return ClockStoppedText;
        case CommandMessage::HostClockStepped:
            return HostClockSteppedText;
        case CommandMessage::BroadcastAddressRefused:
            return BroadcastReadRefusedText;
    }
    // Reached only by a value outside the enumeration. With no default label, a compiler that
    // checks enum switches can point out a code that has no text.
    return {};
}

}  // namespace ks
