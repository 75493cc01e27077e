/*
 * Computes a frame's time on the wire from its size and speed, rounded up.
 */
#include "line/WireTime.h"

namespace ks {
namespace {

constexpr long long MicrosecondsPerSecond = 1'000'000;
constexpr int BitsPerByte = 11;

}  // namespace

std::chrono::microseconds WireTime(int bytes, std::int32_t baud) {
    if (baud <= 0 || bytes <= 0) return std::chrono::microseconds{0};
    // Adding baud - 1 rounds up: 8 bytes at 9600 give 9166.67, hence 9167. The widening keeps the
    // product from overflowing int.
    return std::chrono::microseconds{
        (static_cast<long long>(bytes) * BitsPerByte * MicrosecondsPerSecond + baud - 1) / baud};
}

}  // namespace ks
