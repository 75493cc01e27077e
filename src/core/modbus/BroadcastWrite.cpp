/*
 * Adds the fixed turnaround to a broadcast's wire time; a non-positive size or baud leaves the
 * turnaround alone.
 */
#include "modbus/BroadcastWrite.h"

#include "line/WireTime.h"

namespace ks {

std::chrono::microseconds BroadcastTurnaroundDelay(int frameBytes, std::int32_t baud) {
    return WireTime(frameBytes, baud) + BroadcastTurnaround;
}

}  // namespace ks
