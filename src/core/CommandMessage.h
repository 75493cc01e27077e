#pragma once

#include <string>

namespace ks {

// What a command tells the operator when it ends in failure: one code, worded from one table.
enum class CommandMessage {
    None,
    ClockWriteFailed,
    LastSettingWriteFailed,
    ClockReadFailed,
    LastSettingReadFailed,
    InstrumentClockNotSet,
    LastSettingNotSet,
    NoTimeElapsed,
    ClockBeforeLastSetting,
    InvalidCorrectionCode,  // with the code as read
    ClockStopped,
    BroadcastAddressRefused,  // a command that reads, at address 0
};

struct CommandFailure {
    CommandMessage message = CommandMessage::None;
    int value = 0;  // the number the message names, where it names one

    bool Failed() const { return message != CommandMessage::None; }
};

// The operator's text of a failure.
std::string CommandMessageText(const CommandFailure& failure);

}  // namespace ks
