#include "SimFrameLog.h"

#include "platform/LocalClock.h"

namespace ks::sim {

std::string FrameLogLine(Direction direction, std::span<const std::uint8_t> bytes) {
    const DateTimeFields now = os::ReadLocalWallClock();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d", now.hour, now.minute, now.second,
                  now.millisecond);
    std::string line = stamp;
    line += direction == Direction::Received ? " <-" : " ->";
    static constexpr char Digits[] = "0123456789ABCDEF";
    for (const std::uint8_t b : bytes) {
        line += ' ';
        line += Digits[b >> 4];
        line += Digits[b & 0xF];
    }
    return line;
}

void WriteFrameLog(std::FILE* out, Direction direction, std::span<const std::uint8_t> bytes) {
    if (out == nullptr) return;
    const std::string line = FrameLogLine(direction, bytes) + '\n';
    std::fputs(line.c_str(), out);
    std::fflush(out);
}

}  // namespace ks::sim
