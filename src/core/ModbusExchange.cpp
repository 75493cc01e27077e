#include "ModbusExchange.h"

#include <algorithm>
#include <cstring>

#include "ModbusCrc.h"

namespace ks {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int MaxReadSize = 255;
// Longest sleep between looks at AbortFlag while waiting for input.
constexpr std::chrono::milliseconds WaitSlice{25};

}  // namespace

bool WaitForPortInput(Clock::time_point deadline, std::chrono::milliseconds slice) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return true;
    return os::WaitSerialReadable(ActivePort, std::min(left, slice)) != os::WaitOutcome::Failed;
}

void AppendCrc(std::uint8_t* frame, int length) {
    const std::uint16_t r = CalcCRC16ModBus(static_cast<std::uint16_t>(length), frame);
    frame[length] = static_cast<std::uint8_t>(r >> 8);
    frame[length + 1] = static_cast<std::uint8_t>(r & 0xFF);
}

bool FrameCrcMatches(const std::uint8_t* frame, int length) {
    if (length < 2) return false;
    const std::uint16_t r = CalcCRC16ModBus(static_cast<std::uint16_t>(length - 2), frame);
    return frame[length - 2] == (r >> 8) && frame[length - 1] == (r & 0xFF);
}

StatusCode ModBus(std::array<std::uint8_t, 256>& buffer, int requestLength, int replyLength,
                  int& received) {
    received = 0;
    // Outside these limits the frame or the gathered reply would not fit the buffers.
    if (requestLength < 1 || requestLength > 254 || replyLength < 2 || replyLength > 256) {
        return NoValidReply;
    }

    buffer[0] = static_cast<std::uint8_t>(DeviceAddress & 0xFF);
    AppendCrc(buffer.data(), requestLength);
    const long frameSize = requestLength + 2;
    if (os::WriteSerialPort(ActivePort, buffer.data(), static_cast<std::size_t>(frameSize)) !=
        frameSize) {
        return StatusPortWriteFailed;
    }

    // Monotonic, so a step of the wall clock neither stretches nor cuts the wait.
    const Clock::time_point deadline = Clock::now() + ReplyDeadlineDuration;
    while (received < replyLength && Clock::now() < deadline) {
        if (AbortFlag.load() != 0) return NoValidReply;
        const long n = os::ReadSerialPort(ActivePort, buffer.data(), MaxReadSize);
        if (n < 0) return StatusPortReadFailed;
        if (n > 0) {
            std::memcpy(GatherBuffer.data() + received, buffer.data(), static_cast<std::size_t>(n));
            received += static_cast<int>(n);
        } else if (!WaitForPortInput(deadline, WaitSlice)) {
            return StatusPortReadFailed;
        }
    }

    std::memcpy(buffer.data(), GatherBuffer.data(), static_cast<std::size_t>(replyLength));
    if (received < replyLength) return NoValidReply;
    return FrameCrcMatches(GatherBuffer.data(), replyLength) ? StatusOk : NoValidReply;
}

StatusCode ModBus(std::array<std::uint8_t, 256>& buffer, int requestLength, int replyLength) {
    int received = 0;
    return ModBus(buffer, requestLength, replyLength, received);
}

}  // namespace ks
