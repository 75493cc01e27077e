// DeviceSingleToDouble on any four bytes from the wire: always a finite number, the single's own
// value for ordinary exponents, zero for subnormals and half for the largest finite exponent.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "instrument/DeviceReal.h"

namespace {

void Require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "DeviceSingleToDouble: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    double value = 0;
    ks::DeviceSingleToDouble(data, value);

    const std::uint32_t bits = static_cast<std::uint32_t>(data[0]) << 24 |
                               static_cast<std::uint32_t>(data[1]) << 16 |
                               static_cast<std::uint32_t>(data[2]) << 8 | data[3];
    const auto single = static_cast<double>(std::bit_cast<float>(bits));
    const unsigned exponent = bits >> 23 & 0xFF;
    Require(std::isfinite(value), "not finite");
    if (exponent == 0) {
        Require(value == 0.0, "a subnormal or zero is not zero");
    } else {
        Require(std::signbit(value) == ((bits >> 31) != 0), "the sign is lost");
        if (exponent <= 253) Require(value == single, "not the single's value");
        if (exponent == 254) Require(value == single / 2, "not half the single's value");
    }
    return 0;
}
