#include "commands/SetTimeCommand.h"

#include "commands/CommandFrame.h"
#include "modbus/ModbusExchange.h"
#include "text/HostClockText.h"
#include "time/SecondAlignment.h"

namespace ks {

std::string SetTimeQuestion(const HostClockState& clock) {
    const std::string doubt = HostClockDoubtText(clock);
    return doubt.empty() ? std::string(SetTimeConfirmText) : doubt + "\r" + SetTimeConfirmText;
}

SetTimeOutcome RunSetTime(Link& link, CommandHost& host, SetTimeOptions options) {
    SetTimeOutcome outcome;
    outcome.hostClock = options.hostClock ? *options.hostClock : ReadHostClock();
    if (host.MessageDlg(SetTimeQuestion(outcome.hostClock), DialogKind::Confirmation,
                        ButtonYes | ButtonNo) != DialogResult::Yes) {
        return outcome;
    }
    RunCommandFrame(link, host, [&](const LineChoice& line) -> CommandFailure {
        // Taken once, with the port open: both registers get the same word. The word holds
        // whole seconds, so written at once it would leave the clock behind by the part of
        // the second already gone; aligned, it reaches the instrument as its second begins.
        outcome.written =
            options.alignToSecond
                ? WaitForNextSecond(WireTime(ClockWriteRequestBytes, link.BaudRate()),
                                    [&host](std::chrono::microseconds d) { host.Pause(d); })
                : Now();
        outcome.word = PackDeviceTime(outcome.written);
        // Every instrument takes a broadcast and none may answer it: waiting for a reply would
        // only run out the deadline and call a write that went through a failure.
        outcome.broadcast = line.deviceNumber == BroadcastAddress;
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
