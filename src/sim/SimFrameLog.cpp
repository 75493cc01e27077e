#include "SimFrameLog.h"

#include "text/FrameLogText.h"

namespace ks::sim {

std::string FrameLogLine(Direction direction, std::span<const std::uint8_t> bytes) {
    return ks::FrameLogLine(
        direction == Direction::Received ? FrameWay::ToInstrument : FrameWay::FromInstrument,
        bytes);
}

void WriteFrameLog(std::FILE* out, Direction direction, std::span<const std::uint8_t> bytes) {
    if (out == nullptr) return;
    const std::string line = FrameLogLine(direction, bytes) + '\n';
    std::fputs(line.c_str(), out);
    std::fflush(out);
}

}  // namespace ks::sim
