#pragma once

#include <cstdint>

namespace ks {

// A big-endian IEEE single from the instrument, widened the way a 6-byte real widens it:
// zero for subnormals, exact for exponents 1..253, halved at 254, finite for infinities and NaNs.
void DeviceSingleToDouble(const std::uint8_t* bytes, double& value);

}  // namespace ks
