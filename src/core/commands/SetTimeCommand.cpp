#include "commands/SetTimeCommand.h"

#include <algorithm>
#include <optional>

#include "commands/CommandFrame.h"
#include "instrument/ClockSample.h"
#include "instrument/NetworkDelay.h"
#include "modbus/ModbusExchange.h"
#include "time/SecondAlignment.h"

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
        outcome.written =
            options.alignToSecond
                ? WaitForNextSecond(WriteLead(link, line.deviceNumber, outcome.broadcast),
                                    [&host](std::chrono::microseconds d) { host.Pause(d); })
                : Now();
        outcome.word = PackDeviceTime(outcome.written);
        const auto write = [&](const ModbusRequest& request) {
            return outcome.broadcast ? RunCommandBroadcast(link, host, request)
                                     : Exchange(link, line.deviceNumber, request);
        };
        ExchangeResult clock = write(ClockWriteRequest(outcome.word));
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
