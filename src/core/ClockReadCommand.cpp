#include "ClockReadCommand.h"

#include <chrono>
#include <cstdint>

#include "CommandFrame.h"
#include "CorrectTimeCommand.h"
#include "IEEE754.h"
#include "SecondAlignment.h"

namespace ks {
namespace {

constexpr int ClockRequestBytes = 8;
constexpr int ClockReplyLength = 11;
constexpr int LastSettingReplyLength = 9;
constexpr int ReplyDataStart = 3;
constexpr double MillisecondsPerDay = 86'400'000.0;

double Days(std::chrono::microseconds d) {
    return static_cast<double>(d.count()) / (MillisecondsPerDay * 1000.0);
}

bool HoldsValue(DeviceTimeWord word) {
    return word != 0 && word != DeviceTimeNotSet;
}

// One read of the clock, with the span on the computer's clock in which the instrument can have
// taken its value: after the request's last byte reached it, before its reply began.
struct ClockSample {
    DeviceTimeWord word = 0;
    TDateTime value = 0;
    int code = 0;
    TDateTime earliest = 0;
    TDateTime latest = 0;
};

bool SampleClock(Link& link, const LineChoice& line, ClockSample& sample) {
    const TDateTime sent = Now();
    if (RunCommandExchange(link, line, {0x03, 0x0E, 0xE0, 0x00, 0x03}, ClockReplyLength) !=
        StatusOk) {
        return false;
    }
    const TDateTime received = Now();
    const std::uint8_t* data = &link.ExchangeBuffer[ReplyDataStart];
    sample.word = DeviceTimeWordFromBytes(data);
    UnpackDeviceTime(data, sample.value);
    sample.code = data[5];
    sample.earliest = sent + Days(WireTime(ClockRequestBytes, link.BaudRate));
    sample.latest = received - Days(WireTime(ClockReplyLength, link.BaudRate));
    if (sample.latest < sample.earliest) sample.latest = sample.earliest;
    return true;
}

}  // namespace

CommandFailure ReadInstrumentClock(Link& link, const LineChoice& line, ClockReading& reading) {
    ClockSample before;
    if (!SampleClock(link, line, before)) return {CommandMessage::ClockReadFailed};
    if (!HoldsValue(before.word)) return {CommandMessage::InstrumentClockNotSet};
    // On the link's monotonic clock: a wall clock that stands still or steps must not stretch it.
    const auto giveUp =
        link.clock->Now() + std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::duration<double>(ClockTickLimitSeconds));

    ClockSample after;
    for (;;) {
        if (!SampleClock(link, line, after)) return {CommandMessage::ClockReadFailed};
        if (!HoldsValue(after.word)) return {CommandMessage::InstrumentClockNotSet};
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
    if (HoldsValue(DeviceTimeWordFromBytes(settingData)) && setting > 0) {
        reading.lastSetting = setting;
        // The setting put the instrument on the computer's time, so all of today's offset has
        // been gained since then.
        const double elapsed = reading.instrumentTime - setting;
        if (elapsed > 0) reading.driftPpm = offsetDays / elapsed * 1'000'000.0;
    }
    return {};
}

ClockReadOutcome RunClockRead(Link& link, CommandHost& host) {
    ClockReadOutcome outcome;
    RunCommandFrame(link, host, [&](const LineChoice& line) {
        const CommandFailure failure = ReadInstrumentClock(link, line, outcome.reading);
        outcome.read = !failure.Failed();
        return failure;
    });
    return outcome;
}

}  // namespace ks
