#pragma once

#include <optional>
#include <string>
#include <utility>

#include "modbus/ExchangeResult.h"
#include "time/DeviceTimeWord.h"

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
    InstrumentClockInvalid,  // with the word as read
    LastSettingInvalid,      // with the word as read
    NoTimeElapsed,
    ClockBeforeLastSetting,
    InvalidCorrectionCode,  // with the code as read
    ClockStopped,
    HostClockStepped,
    BroadcastAddressRefused,  // a command that reads, at address 0
};

struct CommandFailure {
    CommandFailure() = default;
    CommandFailure(CommandMessage m, int v = 0) : message(m), value(v) {}
    CommandFailure(CommandMessage m, int v, ExchangeResult e)
        : message(m), value(v), exchange(std::move(e)) {}

    CommandMessage message = CommandMessage::None;
    int value = 0;  // the number the message names, where it names one
    // The exchange that failed, where one did.
    std::optional<ExchangeResult> exchange;

    bool Failed() const { return message != CommandMessage::None; }
};

// The texts of the table.
inline constexpr const char* ClockWriteFailedText = "Ошибка записи даты.";
inline constexpr const char* LastSettingWriteFailedText =
    "Дополнительная информация для коррекции хода часов не установлена.";
inline constexpr const char* ClockReadFailedText = "Ошибка чтения даты.";
inline constexpr const char* LastSettingReadFailedText = "Ошибка чтения справочной информации.";
// Without both words, or with the clock not past the last setting, there is no drift to
// measure; a code beyond the scale has no rate to start from.
inline constexpr const char* InstrumentClockNotSetText =
    "Время в приборе не установлено. Сначала установите текущее время.";
inline constexpr const char* LastSettingNotSetText =
    "Время последней коррекции в приборе не установлено. Сначала установите текущее время.";
// A word that is no calendar time (month 13, 31 February, hour 31) is a fault of the instrument's
// memory or of the line, never a time: followed by the word as read and InvalidTimeWordTailText.
inline constexpr const char* InstrumentClockInvalidText = "Время в приборе задано неверно: ";
inline constexpr const char* LastSettingInvalidText =
    "Время последней коррекции в приборе задано неверно: ";
inline constexpr const char* InvalidTimeWordTailText =
    " — такой даты и времени не бывает. Сначала установите текущее время.";
inline constexpr const char* NoTimeElapsedText =
    "Со времени последней коррекции в приборе не прошло ни секунды. Измерить уход часов "
    "невозможно.";
inline constexpr const char* ClockBeforeLastSettingText =
    "Часы прибора показывают время раньше последней коррекции. Измерить уход часов "
    "невозможно.";
// Followed by the code as read and a period.
inline constexpr const char* InvalidCorrectionCodeText =
    "Прибор сообщил недопустимый коэффициент коррекции хода часов: ";
// The clock read's limit (ClockTickLimit) as the operator reads it.
inline constexpr const char* ClockStoppedText =
    "The instrument's clock is stopped: its seconds did not change within 2.5 s.";
// The computer's clock was set while the read placed the instrument's second on it.
inline constexpr const char* HostClockSteppedText =
    "The computer's clock was set during the clock read: read the instrument's clock again.";
// Why a command that reads does not run at the broadcast address.
inline constexpr const char* BroadcastReadRefusedText =
    "Адрес 0 — широковещательный: приборы на него не отвечают. Укажите номер прибора от 1 до "
    "254.";

// What a reader reports for a clock word, or for a last-setting word, that is not a calendar
// time: not set, or impossible. No failure for a real time.
CommandFailure ClockWordFailure(DeviceTimeWord word);
CommandFailure LastSettingWordFailure(DeviceTimeWord word);

// The operator's text of a failure.
std::string CommandMessageText(const CommandFailure& failure);

}  // namespace ks
