#include "commands/SetTimeCommand.h"

#include <algorithm>
#include <optional>

#include "commands/CommandFrame.h"
#include "commands/LineSpeedCheck.h"
#include "instrument/ClockSample.h"
#include "instrument/NetworkDelay.h"
#include "line/WireTime.h"
#include "modbus/ModbusExchange.h"
#include "modbus/ReplyGather.h"
#include "time/SecondAlignment.h"
#include "time/WallTime.h"

namespace ks {
namespace {

// How long before a second the aligned write starts: its time on the wire and, through a
// network, the way there, which clock reads' round trips measure. The quickest of a few reads
// stands for the network itself: a slower one met a server opening its port, or a busy computer.
// Reads that fail measure nothing; the write then says for itself whether the instrument answers.
std::chrono::microseconds WriteLead(Link& link, int address, bool broadcast) {
    constexpr int RoundTripReads = 3;
    std::chrono::microseconds lead = WireTime(ClockWriteRequestBytes, link.BaudRate());
    const Transport* line = link.ActivePort();
    if (broadcast || line == nullptr || !line->CrossesNetwork()) return lead;
    std::optional<std::chrono::microseconds> quickest;
    for (int i = 0; i < RoundTripReads && !link.LineHungUp(); ++i) {
        ClockSample read;
        if (!SampleClock(link, address, read).Ok()) continue;
        const std::chrono::microseconds way = OneWayNetworkDelay(read, link.BaudRate());
        quickest = quickest ? std::min(*quickest, way) : way;
    }
    return lead + quickest.value_or(std::chrono::microseconds{0});
}

// A write that leaves later than this after its moment would set the clock late: it is not sent.
constexpr std::chrono::microseconds LatestAfterMoment{5000};
// Seconds an aligned write may move on to when stray bytes hold it past its moment.
constexpr int AlignedWriteTries = 4;

// How long before its moment an aligned write readies the line: a first request's wait on a line
// just opened and, with room to spare, the gap after a stray byte or two.
std::chrono::microseconds QuietingAhead(std::int32_t baud) {
    constexpr std::chrono::microseconds Spare{10'000};
    return FreshLineQuiet(baud) + 2 * InterFrameGap(baud) + Spare;
}

// A clock write that did not go out, for `fault`.
ExchangeResult UnsentClockWrite(const Link& link, int address, ExchangeFault fault) {
    const int replyLength = ClockWriteRequest(DeviceTimeBytes{}).replyLength;
    return {fault == ExchangeFault::ReadFailed ? StatusPortReadFailed : NoValidReply,
            fault,
            {},
            address,
            replyLength,
            link.ReplyDeadline()};
}

// The clock write aligned to a second: the line is quieted before the moment, and a write that
// stray bytes would hold past it goes to the next second instead, nothing having been sent. A
// line that stays busy through every try is the line-busy failure. Sets `written` to the second
// the word stands for.
ExchangeResult AlignedClockWrite(Link& link, CommandHost& host, int address, bool broadcast,
                                 WallMoment& written) {
    if (!broadcast) {
        if (auto gone = TimeByTheLinesOwnSpeed(link, host, address)) return std::move(*gone);
    }
    const std::chrono::microseconds lead = WriteLead(link, address, broadcast);
    const auto pause = [&host](std::chrono::microseconds d) { host.Pause(d); };
    for (int attempt = 0; attempt < AlignedWriteTries; ++attempt) {
        // Time enough left: wait until the line is to be readied. Less: ready it now, and the
        // write still keeps the second if the line is quiet in time.
        const std::chrono::microseconds ahead = QuietingAhead(link.BaudRate());
        const SecondAim aim = AimAtNextSecond(link.Wall().Now(), lead);
        written =
            aim.wait > ahead ? WaitForNextSecond(link.Wall(), lead + ahead, pause) : aim.second;
        const ModbusRequest request = ClockWriteRequest(PackDeviceTime(LocalDateTimeOf(written)));
        // A clock that kept stepping is written at once, as the unaligned write is.
        if (!OnWholeSecond(written)) {
            return broadcast ? RunCommandBroadcast(link, host, request)
                             : Exchange(link, address, request);
        }
        link.ClearAbort();
        if (const ExchangeFault quiet = QuietTheLine(link); quiet != ExchangeFault::None) {
            if (quiet == ExchangeFault::LineHungUp) link.NoteLineHungUp();
            if (quiet != ExchangeFault::LineBusy) return UnsentClockWrite(link, address, quiet);
            continue;
        }
        const std::chrono::microseconds late = WaitForMoment(link.Wall(), written, lead, pause);
        if (late > LatestAfterMoment) continue;
        const MonotonicMoment latest = link.Monotonic().Now() + (LatestAfterMoment - late);
        ExchangeResult result = broadcast ? RunCommandBroadcast(link, host, request, latest)
                                          : ExchangeSentBy(link, address, request, latest);
        if (result.fault != ExchangeFault::LineBusy) return result;
    }
    return UnsentClockWrite(link, address, ExchangeFault::LineBusy);
}

}  // namespace

std::string SetTimeQuestion(const HostClockState& clock) {
    return JudgeHostClock(clock).Above(SetTimeConfirmText);
}

SetTimeOutcome RunSetTime(Link& link, CommandHost& host, SetTimeOptions options) {
    SetTimeOutcome outcome;
    outcome.hostClock = options.hostClock ? *options.hostClock : ReadHostClock();
    const HostClockVerdict verdict = JudgeHostClock(outcome.hostClock);
    if (!options.confirmed &&
        host.MessageDlg(verdict.Above(SetTimeConfirmText), DialogKind::Confirmation,
                        verdict.QuestionButtons()) != DialogResult::Yes) {
        return outcome;
    }
    RunCommandFrame(link, host, [&](const LineChoice& line) -> CommandFailure {
        // Taken once, with the port open: both registers get the same word. The word holds
        // whole seconds, so written at once it would leave the clock behind by the part of
        // the second already gone; aligned, it reaches the instrument as its second begins.
        // Every instrument takes a broadcast and none may answer it: waiting for a reply would
        // only run out the deadline and call a write that went through a failure.
        outcome.broadcast = line.deviceNumber == BroadcastAddress;
        const auto write = [&](const ModbusRequest& request) {
            return outcome.broadcast ? RunCommandBroadcast(link, host, request)
                                     : Exchange(link, line.deviceNumber, request);
        };
        ExchangeResult clock;
        if (options.alignToSecond) {
            WallMoment written{};
            clock = AlignedClockWrite(link, host, line.deviceNumber, outcome.broadcast, written);
            outcome.written = LocalDateTimeOf(written);
        } else {
            outcome.written = LocalDateTimeOf(link.Wall().Now());
            clock = write(ClockWriteRequest(PackDeviceTime(outcome.written)));
        }
        outcome.word = PackDeviceTime(outcome.written);
        if (!clock.Ok()) return {CommandMessage::ClockWriteFailed, 0, std::move(clock)};
        outcome.clockSet = true;
        ExchangeResult setting = write(LastSettingWriteRequest(outcome.word));
        if (!setting.Ok()) {
            return {CommandMessage::LastSettingWriteFailed, 0, std::move(setting)};
        }
        outcome.completed = true;
        return {};
    });
    return outcome;
}

}  // namespace ks
