#include "modbus/BroadcastWrite.h"

#include "time/SecondAlignment.h"

namespace ks {

std::chrono::microseconds BroadcastTurnaroundDelay(int frameBytes, std::int32_t baud) {
    return WireTime(frameBytes, baud) + BroadcastTurnaround;
}

}  // namespace ks
