/*
 * Builds each log line as a string first and leaves the output to WriteLogLine, so the text can be
 * had without a stream.
 */
#include "SimFrameLog.h"

#include "text/FrameLogText.h"

namespace ks::sim {

std::string FrameLogLine(Direction direction, std::span<const std::uint8_t> bytes) {
    // Received is seen from the instrument, so it maps to ToInstrument.
    return ks::FrameLogLine(
        direction == Direction::Received ? FrameWay::ToInstrument : FrameWay::FromInstrument,
        bytes);
}

std::string SpeedMismatchLogLine(std::int32_t heardBaud, std::int32_t ownBaud) {
    return FrameLogStamp() + " !! request at " + std::to_string(heardBaud) +
           " bit/s, instrument at " + std::to_string(ownBaud) + ": not understood, no reply";
}

void WriteFrameLog(std::FILE* out, Direction direction, std::span<const std::uint8_t> bytes) {
    WriteLogLine(out, FrameLogLine(direction, bytes));
}

void WriteLogLine(std::FILE* out, const std::string& line) {
    if (out == nullptr) return;
    // Flushed line by line, so a log sent to a pipe or file keeps up.
    std::fputs((line + '\n').c_str(), out);
    std::fflush(out);
}

}  // namespace ks::sim
