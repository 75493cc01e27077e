/*
 * Sends one request to all instruments on a line and waits long enough for them to act on it. The
 * frame is built in the link's shared exchange buffer, so the call must not overlap another
 * exchange on the same link. Success means only that the port took the whole frame, as no
 * instrument confirms a broadcast.
 */
#include "BroadcastWrite.h"

#include <span>

#include "ModbusCrc.h"
#include "SecondAlignment.h"

namespace ks {

std::chrono::microseconds BroadcastTurnaroundDelay(int frameBytes, std::int32_t baud) {
    return WireTime(frameBytes, baud) + BroadcastTurnaround;
}

StatusCode RunCommandBroadcast(Link& link, CommandHost& host, const LineChoice& line,
                               std::initializer_list<std::uint8_t> request) {
    // The link stays at address 0 on this port afterwards, so the next exchange has to set its
    // own.
    link.DeviceAddress = BroadcastAddress;
    link.ActivePort = link.PortTable[line.portIndex].handle.get();
    link.ClearAbort();
    link.lastExchange = {};

    std::uint8_t* const buffer = link.ExchangeBuffer.data();
    int length = 0;
    buffer[length++] = static_cast<std::uint8_t>(BroadcastAddress);
    for (const std::uint8_t byte : request) buffer[length++] = byte;
    AppendCrc(buffer, length);
    // The CRC adds two bytes: a request of 5 bytes becomes a frame of 1 + 5 + 2 = 8.
    const int frameBytes = length + 2;
    const std::span<const std::uint8_t> frame(buffer, static_cast<std::size_t>(frameBytes));

    // The port writes into the line's buffer: the frame is still going out when Write returns.
    if (link.ActivePort == nullptr || link.ActivePort->Write(frame) != frameBytes) {
        link.lastExchange.fault = ExchangeFault::WriteFailed;
        return StatusPortWriteFailed;
    }
    if (link.observer != nullptr) link.observer->FrameSent(frame);
    // Since Write may return early, the pause has to cover the frame's time on the wire as well as
    // the turnaround.
    host.Pause(BroadcastTurnaroundDelay(frameBytes, link.BaudRate));
    return StatusOk;
}

}  // namespace ks
