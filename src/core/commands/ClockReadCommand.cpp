#include "commands/ClockReadCommand.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "commands/CommandFrame.h"
#include "instrument/ClockSample.h"
#include "time/DeviceTimeWord.h"

namespace ks {
namespace {

constexpr double MillisecondsPerDay = 86'400'000.0;

}  // namespace

CommandFailure ReadInstrumentClock(Link& link, const LineChoice& line, ClockReading& reading) {
    const int address = line.deviceNumber;
    ClockSample before;
    if (ExchangeResult read = SampleClock(link, address, before); !read.Ok()) {
        return {CommandMessage::ClockReadFailed, 0, std::move(read)};
    }
    if (CommandFailure word = ClockWordFailure(before.word); word.Failed()) return word;
    // On the link's monotonic clock: a wall clock that stands still or steps must not stretch it.
    const auto giveUp =
        link.Clock().Now() + std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::duration<double>(ClockTickLimitSeconds));

    ClockSample after;
    for (;;) {
        if (ExchangeResult read = SampleClock(link, address, after); !read.Ok()) {
            return {CommandMessage::ClockReadFailed, 0, std::move(read)};
        }
        if (CommandFailure word = ClockWordFailure(after.word); word.Failed()) return word;
        if (after.word != before.word) break;
        if (link.Clock().Now() > giveUp) return {CommandMessage::ClockStopped};
        before = after;
    }

    if (!WallClockKeptPace(before, after)) return {CommandMessage::HostClockStepped};
    // The instrument's new second began after the first of the two reads could have been taken
    // and no later than the second could have been.
    const TDateTime boundary = (before.earliest + after.latest) / 2;
    const double offsetDays = after.value - boundary;
    reading.offsetMs = offsetDays * MillisecondsPerDay;
    reading.uncertaintyMs =
        std::max(0.0, (after.latest - before.earliest) / 2 * MillisecondsPerDay);
    reading.correctionCode = after.code;

    DeviceTimeBytes settingWord{};
    if (ExchangeResult read = ReadLastSetting(link, address, settingWord); !read.Ok()) {
        return {CommandMessage::LastSettingReadFailed, 0, std::move(read)};
    }
    reading.hostTime = Now();
    reading.instrumentTime = reading.hostTime + offsetDays;
    const std::uint8_t* settingData = settingWord.data();
    TDateTime setting = 0;
    UnpackDeviceTime(settingData, setting);
    const CommandFailure settingFault =
        LastSettingWordFailure(DeviceTimeWordFromBytes(settingData));
    if (settingFault.message == CommandMessage::LastSettingInvalid) return settingFault;
    if (!settingFault.Failed() && setting > 0) {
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
