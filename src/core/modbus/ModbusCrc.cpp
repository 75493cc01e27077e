/*
 * Computes, appends and checks the Modbus CRC-16 using tables built at compile time. Appending and
 * checking share one calculation and split its result high byte first, so both keep the same wire
 * order.
 */
#include "modbus/ModbusCrc.h"

#include <array>

namespace ks {
namespace {

// The two 256-entry tables of the Modbus serial-line guide, generated from the reflected
// polynomial 0xA001: entry i is the CRC register after feeding i into a zero register.
struct CrcTables {
    std::array<std::uint8_t, 256> high{};
    std::array<std::uint8_t, 256> low{};
};

constexpr CrcTables MakeCrcTables() {
    CrcTables t;
    for (unsigned i = 0; i < 256; ++i) {
        unsigned crc = i;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) ? (crc >> 1) ^ 0xA001u : crc >> 1;
        // `high` takes the register's low byte, because that byte goes out first: entry 1 is
        // 0xC0C1, stored as high 0xC1 and low 0xC0.
        t.high[i] = static_cast<std::uint8_t>(crc & 0xFF);
        t.low[i] = static_cast<std::uint8_t>(crc >> 8);
    }
    return t;
}

constexpr CrcTables Tables = MakeCrcTables();
static_assert(Tables.high[1] == 0xC1 && Tables.high[2] == 0x81 && Tables.high[3] == 0x40);
static_assert(Tables.low[1] == 0xC0 && Tables.low[2] == 0xC1 && Tables.low[3] == 0x01);

}  // namespace

std::uint16_t CalcCRC16ModBus(std::uint16_t count, const std::uint8_t* data) {
    std::uint8_t hi = 0xFF;
    std::uint8_t lo = 0xFF;
    for (std::uint16_t n = 0; n < count; ++n) {
        // `hi` is the register's low byte, the one a reflected CRC combines with the next data
        // byte; `lo` then moves down into its place.
        const std::uint8_t i = hi ^ data[n];
        hi = lo ^ Tables.high[i];
        lo = Tables.low[i];
    }
    return static_cast<std::uint16_t>(hi << 8 | lo);
}

// The buffer needs room for length + 2 bytes.
void AppendCrc(std::uint8_t* frame, int length) {
    const std::uint16_t r = CalcCRC16ModBus(static_cast<std::uint16_t>(length), frame);
    frame[length] = static_cast<std::uint8_t>(r >> 8);
    frame[length + 1] = static_cast<std::uint8_t>(r & 0xFF);
}

bool FrameCrcMatches(const std::uint8_t* frame, int length) {
    // Without this, length - 2 would go negative and wrap to a huge unsigned count, reading far
    // past the frame.
    if (length < 2) return false;
    const std::uint16_t r = CalcCRC16ModBus(static_cast<std::uint16_t>(length - 2), frame);
    return frame[length - 2] == (r >> 8) && frame[length - 1] == (r & 0xFF);
}

}  // namespace ks
