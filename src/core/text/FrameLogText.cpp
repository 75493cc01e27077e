/*
 * Writes one log line for a frame by joining the local time, an arrow for its direction and its
 * bytes in hex.
 */
#include "text/FrameLogText.h"

#include <cstdio>

#include "platform/LocalClock.h"

namespace ks {

std::string FrameLogStamp() {
    const os::WallClockFields now = os::ReadLocalWallClock();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d", now.hour, now.minute, now.second,
                  now.millisecond);
    return stamp;
}

std::string FrameLogLine(FrameWay way, std::span<const std::uint8_t> bytes) {
    std::string line = FrameLogStamp();
    line += way == FrameWay::ToInstrument ? " <-" : " ->";
    static constexpr char Digits[] = "0123456789ABCDEF";
    for (const std::uint8_t b : bytes) {
        line += ' ';
        // The high half goes first: 0xE0 gives E here and 0 on the next line.
        line += Digits[b >> 4];
        line += Digits[b & 0xF];
    }
    return line;
}

}  // namespace ks
