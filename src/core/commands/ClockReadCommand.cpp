#include "commands/ClockReadCommand.h"

#include <chrono>
#include <cstdint>

#include "instrument/ClockSample.h"
#include "commands/CommandFrame.h"
#include "commands/CorrectTimeCommand.h"
#include "time/DeviceTimeWord.h"

namespace ks {
namespace {

constexpr int LastSettingReplyLength = 9;
constexpr int ReplyDataStart = 3;
constexpr double MillisecondsPerDay = 86'400'000.0;

}  // namespace

CommandFailure ReadInstrumentClock(Link& link, const LineChoice& line, ClockReading& reading) {
    ClockSample before;
    if (!SampleClock(link, line, before)) return {CommandMessage::ClockReadFailed};
    if (!HoldsTime(before.word)) return {CommandMessage::InstrumentClockNotSet};
    // On the link's monotonic clock: a wall clock that stands still or steps must not stretch it.
    const auto giveUp =
        link.clock->Now() + std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::duration<double>(ClockTickLimitSeconds));

    ClockSample after;
    for (;;) {
        if (!SampleClock(link, line, after)) return {CommandMessage::ClockReadFailed};
        if (!HoldsTime(after.word)) return {CommandMessage::InstrumentClockNotSet};
        if (after.word != before.word) break;
        if (link.clock->Now() > giveUp) return {CommandMessage::ClockStopped};
        before = after;
    }

    // The instrument's new second began after the first of the two reads could have been taken
    // and no later than the second could have been.
    const TDateTime boundary = (before.earliest + after.latest) / 2;
    const double offsetDays = after.value - boundary;
    reading.offsetMs = offsetDays * MillisecondsPerDay;
    reading.uncertaintyMs = (after.latest - before.earliest) / 2 * MillisecondsPerDay;
    reading.correctionCode = after.code;

    if (RunCommandExchange(link, line, {0x03, 0x04, 0x1A, 0x00, 0x02}, LastSettingReplyLength) !=
        StatusOk) {
        return {CommandMessage::LastSettingReadFailed};
    }
    reading.hostTime = Now();
    reading.instrumentTime = reading.hostTime + offsetDays;
    const std::uint8_t* settingData = &link.ExchangeBuffer[ReplyDataStart];
    TDateTime setting = 0;
    UnpackDeviceTime(settingData, setting);
    if (HoldsTime(DeviceTimeWordFromBytes(settingData)) && setting > 0) {
        reading.lastSetting = setting;
        // The setting put the instrument on the computer's time, so all of today's offset has
        // been gained since then.
        const double elapsed = reading.instrumentTime - setting;
        if (elapsed > 0) {
            reading.driftPpm = offsetDays / elapsed * 1'000'000.0;
            reading.driftUncertaintyPpm =
                reading.uncertaintyMs / MillisecondsPerDay / elapsed * 1'000'000.0;
        }
    }
    return {};
}

ClockReadOutcome RunClockRead(Link& link, CommandHost& host) {
    ClockReadOutcome outcome;
    RunCommandFrame(
        link, host,
        [&](const LineChoice& line) {
            const CommandFailure failure = ReadInstrumentClock(link, line, outcome.reading);
            outcome.read = !failure.Failed();
            return failure;
        },
        AddressUse::Answering);
    return outcome;
}

}  // namespace ks
