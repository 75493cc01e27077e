/*
 * Checks the Modbus CRC against frames with known check bytes, then against a plain bit-by-bit
 * calculation over blocks of growing length. Appending and verifying are tested on the same
 * buffer.
 */
#include <gtest/gtest.h>

#include "HexBytes.h"
#include "modbus/ModbusCrc.h"
#include "modbus/ModbusExchange.h"

namespace ks {
namespace {

std::uint16_t BitwiseCrcSwapped(const std::vector<std::uint8_t>& data) {
    std::uint16_t crc = 0xFFFF;
    for (std::uint8_t b : data) {
        crc ^= b;
        for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    // Modbus sends the low CRC byte first, so the swap puts the first wire byte on top: 0x0A84
    // becomes 0x840A, sent as 84 0A.
    return static_cast<std::uint16_t>(crc << 8 | crc >> 8);
}

TEST(Crc, WireBytesOfKnownFrames) {
    struct Case {
        const char* frame;
        const char* crc;
    } const cases[] = {
        {"01 03 00 00 00 01", "84 0A"},
        {"01 10", "01 EC"},
        {"01 10 0E E0 00 02 04 AD F7 F4 54", "67 E6"},
        {"01 10 0E E0 00 02", "42 D6"},
        {"01 10 04 1A 00 02 04 AD F7 F4 54", "96 7D"},
        {"01 10 04 1A 00 02", "61 3F"},
        {"01 03 0E E0 00 03", "06 D5"},
        {"01 03 04 1A 00 02", "E4 FC"},
        {"01 10 0E E2 00 01 02 00 21", "9E 0A"},
        {"01 10 0E E2 00 01", "A3 17"},
    };
    for (const Case& c : cases) {
        auto frame = test::Hex(c.frame);
        const auto n = static_cast<int>(frame.size());
        // AppendCrc gets the length without the CRC, so its two bytes need room beforehand;
        // FrameCrcMatches takes the full length.
        frame.resize(frame.size() + 2);
        AppendCrc(frame.data(), n);
        EXPECT_EQ(test::HexText({frame.end() - 2, frame.end()}), c.crc) << c.frame;
        EXPECT_TRUE(FrameCrcMatches(frame.data(), n + 2));
    }
}

TEST(Crc, TableAgreesWithBitwiseForManyBlocks) {
    std::vector<std::uint8_t> data;
    std::uint32_t seed = 12345;
    for (int len = 0; len < 300; ++len) {
        EXPECT_EQ(CalcCRC16ModBus(static_cast<std::uint16_t>(data.size()), data.data()),
                  BitwiseCrcSwapped(data));
        // The fixed seed makes a failure repeatable. Blocks run from 0 to 299 bytes, the empty one
        // first.
        seed = seed * 1103515245 + 12345;
        data.push_back(static_cast<std::uint8_t>(seed >> 16));
    }
}

}  // namespace
}  // namespace ks
