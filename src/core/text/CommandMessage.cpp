#include "text/CommandMessage.h"

namespace ks {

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
        case CommandMessage::NoTimeElapsed:
            return NoTimeElapsedText;
        case CommandMessage::ClockBeforeLastSetting:
            return ClockBeforeLastSettingText;
        case CommandMessage::InvalidCorrectionCode:
            return InvalidCorrectionCodeText + std::to_string(failure.value) + ".";
        case CommandMessage::ClockStopped:
            return ClockStoppedText;
        case CommandMessage::BroadcastAddressRefused:
            return BroadcastReadRefusedText;
    }
    return {};
}

}  // namespace ks
