#include "commands/SetTimeCommand.h"

#include "modbus/BroadcastWrite.h"
#include "commands/CommandFrame.h"
#include "time/SecondAlignment.h"

namespace ks {
namespace {

constexpr int WriteReplyLength = 8;

}  // namespace

SetTimeOutcome RunSetTime(Link& link, CommandHost& host, SetTimeOptions options) {
    SetTimeOutcome outcome;
    if (host.MessageDlg(SetTimeConfirmText, DialogKind::Confirmation, ButtonYes | ButtonNo) !=
        DialogResult::Yes) {
        return outcome;
    }
    RunCommandFrame(link, host, [&](const LineChoice& line) -> CommandFailure {
        // Taken once, with the port open: both registers get the same word. The word holds
        // whole seconds, so written at once it would leave the clock behind by the part of
        // the second already gone; aligned, it reaches the instrument as its second begins.
        outcome.written =
            options.alignToSecond
                ? WaitForNextSecond(WireTime(ClockWriteRequestBytes, link.BaudRate),
                                    [&host](std::chrono::microseconds d) { host.Pause(d); })
                : Now();
        outcome.word = PackDeviceTime(outcome.written);
        const DeviceTimeBytes& w = outcome.word;
        // Every instrument takes a broadcast and none may answer it: waiting for a reply would
        // only run out the deadline and call a write that went through a failure.
        outcome.broadcast = line.deviceNumber == BroadcastAddress;
        const auto write = [&](std::initializer_list<std::uint8_t> request) {
            return outcome.broadcast ? RunCommandBroadcast(link, host, line, request)
                                     : RunCommandExchange(link, line, request, WriteReplyLength);
        };
        if (write({0x10, 0x0E, 0xE0, 0x00, 0x02, 0x04, w[0], w[1], w[2], w[3]}) != StatusOk) {
            return {CommandMessage::ClockWriteFailed};
        }
        outcome.clockSet = true;
        if (write({0x10, 0x04, 0x1A, 0x00, 0x02, 0x04, w[0], w[1], w[2], w[3]}) != StatusOk) {
            return {CommandMessage::LastSettingWriteFailed};
        }
        outcome.completed = true;
        return {};
    });
    return outcome;
}

}  // namespace ks
