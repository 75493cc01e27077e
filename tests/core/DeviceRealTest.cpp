#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "HexBytes.h"
#include "instrument/DeviceReal.h"

namespace ks {
namespace {

double Convert(const char* hex) {
    const auto bytes = test::Hex(hex);
    double value = -1.0;
    DeviceSingleToDouble(bytes.data(), value);
    return value;
}

// Bits, so that +0.0 and -0.0 differ and nothing is compared with a tolerance.
std::uint64_t Bits(double value) {
    return std::bit_cast<std::uint64_t>(value);
}

TEST(DeviceReal, ConvertsBitExactly) {
    struct Case {
        const char* bytes;
        double expected;
    } const cases[] = {
        {"3F 80 00 00", 1.0},
        {"C0 49 0F DB", -3.1415927410125732},
        {"3D CC CC CD", 0.10000000149011612},
        // Either side of the marker's lower bound.
        {"38 BC 9D 0F", 8.993793016998097e-05},
        {"B8 BC 9D 0F", -8.993793016998097e-05},
        // Zeros and subnormals, whatever the sign, give +0.0.
        {"00 00 00 00", 0.0},
        {"80 00 00 00", 0.0},
        {"00 00 00 01", 0.0},
        {"80 7F FF FF", 0.0},
        // The smallest normal magnitude.
        {"00 80 00 00", 1.1754943508222875e-38},
        {"80 80 00 00", -1.1754943508222875e-38},
        // The highest binade of the single saturates at 2^126 times its fraction.
        {"7E 80 00 00", 8.507059173023462e37},
        {"7F 00 00 00", 8.507059173023462e37},
        {"7E FF FF FF", 1.7014117331926443e38},
        {"7F 7F FF FF", 1.7014117331926443e38},
        // Infinities and NaNs give finite numbers.
        {"7F 80 00 00", 8.507059173023462e37},
        {"FF 80 00 00", -8.507059173023462e37},
        {"7F C0 00 00", 1.2760588759535192e38},
        {"FF FF FF FF", -1.7014117331926443e38},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Bits(Convert(c.bytes)), Bits(c.expected))
            << c.bytes << " gave " << Convert(c.bytes) << ", not " << c.expected;
    }
}

// Every exponent below the highest binade, with a fraction that uses all 23 bits, reads back as
// the single itself.
TEST(DeviceReal, AgreesWithTheSingleBelowTheHighestBinade) {
    for (std::uint32_t e = 1; e <= 253; ++e) {
        for (const std::uint32_t sign : {0u, 1u}) {
            const std::uint32_t word = sign << 31 | e << 23 | 0x5A5A5Bu;
            const std::uint8_t bytes[4] = {
                static_cast<std::uint8_t>(word >> 24), static_cast<std::uint8_t>(word >> 16),
                static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word)};
            double value = 0;
            DeviceSingleToDouble(bytes, value);
            EXPECT_EQ(Bits(value), Bits(static_cast<double>(std::bit_cast<float>(word))))
                << std::hex << word;
        }
    }
}

}  // namespace
}  // namespace ks
