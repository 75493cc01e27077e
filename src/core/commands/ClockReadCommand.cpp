#include "commands/ClockReadCommand.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>

#include "commands/CommandFrame.h"
#include "commands/LineSpeedCheck.h"
#include "instrument/ClockSample.h"
#include "instrument/SecondChange.h"
#include "line/WireTime.h"
#include "time/DeviceTimeWord.h"
#include "time/SecondAlignment.h"
#include "time/WallTime.h"

namespace ks {
namespace {

// An aimed read must leave itself this long to start on time.
constexpr std::chrono::microseconds AimLead{2'000};

using Moment = MonotonicMoment;

double SecondsBetween(Moment from, Moment to) {
    return std::chrono::duration<double>(to - from).count();
}

// One read of the clock, counted, with its endings as the clock read's.
CommandFailure Sample(Link& link, const LineChoice& line, ClockSample& sample, int& reads) {
    ++reads;
    if (ExchangeResult read = SampleClock(link, line.deviceNumber, sample); !read.Ok()) {
        return {CommandMessage::ClockReadFailed, 0, std::move(read)};
    }
    if (CommandFailure word = ClockWordFailure(sample.word); word.Failed()) return word;
    return {};
}

// Reads the clock until its seconds change and places the change between the two reads that
// straddle it. `last` is the read that showed the change.
CommandFailure BracketChange(Link& link, const LineChoice& line, SecondChange& change,
                             ClockSample& last, int& reads) {
    ClockSample before;
    if (const CommandFailure f = Sample(link, line, before, reads); f.Failed()) return f;
    // On the link's monotonic clock: a wall clock that stands still or steps must not stretch it.
    const Moment giveUp = link.Monotonic().Now() + ClockTickLimit;
    for (;;) {
        if (const CommandFailure f = Sample(link, line, last, reads); f.Failed()) return f;
        if (last.word != before.word) break;
        if (link.Monotonic().Now() > giveUp) return {CommandMessage::ClockStopped};
        before = last;
    }
    if (!WallClockKeptPace(before, last)) return {CommandMessage::HostClockStepped};
    change = ChangeBetween(before, last);
    return {};
}

// The whole seconds on from `change` to the first change a read can still be aimed at: the one
// whose span is to centre on the change's middle after the request's time on the line and half
// the span the last read took.
struct Aim {
    int seconds = 0;
    WallMoment sendAt{};
};
Aim AimAfter(const SecondChange& change, const ClockSample& last, WallMoment now,
             std::int32_t baud) {
    const std::chrono::microseconds lead =
        WireTime(ClockReadRequestBytes, baud) + (last.latest - last.earliest) / 2;
    const double ahead =
        std::chrono::duration<double>(now + AimLead - (change.Middle() - lead)).count();
    const int seconds = std::max(1, static_cast<int>(std::floor(ahead)) + 1);
    return {seconds, change.Middle() + std::chrono::seconds{seconds} - lead};
}

}  // namespace

CommandFailure ReadClockOffset(Link& link, CommandHost& host, const LineChoice& line,
                               const ClockReadOptions& options, ClockOffset& offset) {
    const Moment start = link.Monotonic().Now();
    const Moment limit = start + ConvergeLimit;
    int reads = 0;
    SecondChange change;
    ClockSample last;
    if (const CommandFailure f = BracketChange(link, line, change, last, reads); f.Failed()) {
        return f;
    }
    int code = last.code;
    while (!options.quick && change.UncertaintyMs() > options.precisionMs) {
        const Aim aim = AimAfter(change, last, link.Wall().Now(), link.BaudRate());
        const std::chrono::microseconds wait = aim.sendAt - link.Wall().Now();
        // A read that would end past the limit is not begun, nor one that would leave no time
        // for one more exchange after it (the last setting's).
        const std::chrono::microseconds exchange =
            WireTime(ClockReadRequestBytes + ClockReadReplyBytes, link.BaudRate()) +
            (last.latest - last.earliest);
        if (link.Monotonic().Now() + wait + 2 * exchange > limit) break;
        if (wait > std::chrono::microseconds::zero()) host.Pause(wait);
        const SecondChange foretold = ForetellChange(change, aim.seconds);
        if (const CommandFailure f = Sample(link, line, last, reads); f.Failed()) return f;
        code = last.code;
        const ChangeSide side = SideOf(foretold, last);
        if (side != ChangeSide::Unexpected) {
            change = NarrowChange(foretold, last, side);
            continue;
        }
        // The clock was set, stopped or stepped meanwhile, or the computer's was: what was
        // narrowed no longer holds, so the change is found afresh.
        if (const CommandFailure f = BracketChange(link, line, change, last, reads); f.Failed()) {
            return f;
        }
        code = last.code;
    }
    offset.offsetMs = change.OffsetMs();
    offset.uncertaintyMs = change.UncertaintyMs();
    offset.changeAt = change.Middle();
    offset.correctionCode = code;
    offset.reads = reads;
    offset.seconds = SecondsBetween(start, link.Monotonic().Now());
    return {};
}

CommandFailure ReadInstrumentClock(Link& link, CommandHost& host, const LineChoice& line,
                                   const ClockReadOptions& options, ClockReading& reading) {
    const Moment start = link.Monotonic().Now();
    ClockOffset offset;
    if (const CommandFailure f = ReadClockOffset(link, host, line, options, offset); f.Failed()) {
        return f;
    }
    reading.offsetMs = offset.offsetMs;
    reading.uncertaintyMs = offset.uncertaintyMs;
    reading.correctionCode = offset.correctionCode;

    DeviceTimeBytes settingWord{};
    if (ExchangeResult read = ReadLastSetting(link, line.deviceNumber, settingWord); !read.Ok()) {
        return {CommandMessage::LastSettingReadFailed, 0, std::move(read)};
    }
    reading.reads = offset.reads + 1;
    reading.seconds = SecondsBetween(start, link.Monotonic().Now());
    reading.hostTime = LocalDateTimeOf(link.Wall().Now());
    reading.instrumentTime =
        reading.hostTime + DaysOf(std::chrono::microseconds{std::llround(offset.offsetMs * 1e3)});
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
        const double elapsedMs = Milliseconds(LocalSpan(setting, reading.instrumentTime));
        if (elapsedMs > 0) {
            reading.driftPpm = reading.offsetMs / elapsedMs * 1'000'000.0;
            reading.driftUncertaintyPpm = reading.uncertaintyMs / elapsedMs * 1'000'000.0;
        }
    }
    return {};
}

ClockReadOutcome RunClockRead(Link& link, CommandHost& host, const ClockReadOptions& options) {
    ClockReadOutcome outcome;
    RunCommandFrame(
        link, host,
        [&](const LineChoice& line) {
            // The read's bracket is timed by the line's speed.
            if (auto gone = TimeByTheLinesOwnSpeed(link, host, line.deviceNumber)) {
                return CommandFailure{CommandMessage::ClockReadFailed, 0, std::move(*gone)};
            }
            const CommandFailure failure =
                ReadInstrumentClock(link, host, line, options, outcome.reading);
            outcome.read = !failure.Failed();
            return failure;
        },
        AddressUse::Answering);
    return outcome;
}

}  // namespace ks
