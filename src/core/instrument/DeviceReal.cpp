/*
 * Decodes a four-byte big-endian IEEE single into a double by arithmetic on its fields.
 */
#include "instrument/DeviceReal.h"

#include <cmath>

namespace ks {

void DeviceSingleToDouble(const std::uint8_t* bytes, double& value) {
    const int e = (bytes[0] & 0x7F) << 1 | bytes[1] >> 7;
    const bool negative = (bytes[0] & 0x80) != 0;
    const std::uint32_t f = static_cast<std::uint32_t>(bytes[1] & 0x7F) << 16 |
                            static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
    if (e == 0) {
        value = 0.0;
        return;
    }
    // 41 20 00 00 gives e = 130 and f = 0x200000, so 1.25 x 2^3 = 10.
    const int exponent = e >= 254 ? 126 : e - 127;
    const double magnitude = std::ldexp(1.0 + std::ldexp(static_cast<double>(f), -23), exponent);
    value = negative ? -magnitude : magnitude;
}

}  // namespace ks
