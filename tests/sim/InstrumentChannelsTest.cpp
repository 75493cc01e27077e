/*
 * Checks the 16-byte channel blocks that a simulated instrument serves. Each test calls Answer
 * directly with a Modbus frame, with no serial line between, and takes the block out of the reply.
 * Byte 0 holds the not-ready flag, byte 1 the status, bytes 2 to 13 three four-byte values and
 * byte 14 the checksum. The tests go from live readings through sensor-break coils and scripted
 * blocks to a read that straddles two channels.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "Pty.h"
#include "SimInstrument.h"
#include "SimTestSupport.h"
#include "instrument/DeviceReal.h"
#include "time/DeviceTimeWord.h"

namespace ks::sim {
namespace {

using ks::test::HexText;
using test::WithCrc;

// Each channel takes eight registers from 0x7F00 on, so channel 7 is read at 0x7F38.
std::string ChannelRead(int channel) {
    char text[32];
    std::snprintf(text, sizeof text, "01 03 7F %02X 00 08", channel * 8);
    return text;
}

// The 16 block bytes of a channel read over Modbus.
ChannelBlock ReadBlock(Instrument& instrument, int channel) {
    // 21 bytes are address, function, byte count, 16 of data and two of CRC.
    const std::optional<Frame> reply = instrument.Answer(WithCrc(ChannelRead(channel)));
    EXPECT_TRUE(reply && reply->size() == 21) << "channel " << channel;
    ChannelBlock block{};
    // A bad reply leaves the block all zero. Such a block also fails ChecksumHolds, since the
    // complement of 0 is 0xFF.
    if (reply && reply->size() == 21)
        std::copy(reply->begin() + 3, reply->begin() + 19, block.begin());
    return block;
}

double Value(const ChannelBlock& block, int index) {
    double value = 0;
    // Index 0 to 2, at bytes 2, 6 and 10.
    DeviceSingleToDouble(block.data() + 2 + 4 * index, value);
    return value;
}

// The checksum is the complement of the low byte of the sum over bytes 1 to 13; bytes 0 and 15
// stay outside it. For the block scripted below with 1.0, -0.05 and 0.0 the sum is 0x3E1, and the
// complement of 0xE1 is 0x1E.
bool ChecksumHolds(const ChannelBlock& block) {
    unsigned sum = 0;
    for (int i = 1; i <= 13; ++i) sum += block[static_cast<std::size_t>(i)];
    return static_cast<std::uint8_t>(~sum) == block[14];
}

TEST(InstrumentChannels, LiveReadingsAreReadyCheckedPlausibleAndAlive) {
    Instrument instrument;
    for (int channel = 0; channel < ChannelCount; ++channel) {
        std::set<std::vector<std::uint8_t>> distinct;
        for (int reading = 0; reading < 5; ++reading) {
            const ChannelBlock block = ReadBlock(instrument, channel);
            EXPECT_EQ(block[0] & ChannelNotReadyFlag, 0) << channel;
            EXPECT_EQ(block[1], 0) << channel;
            EXPECT_TRUE(ChecksumHolds(block)) << channel;
            for (int i = 0; i < 3; ++i) {
                const double v = Value(block, i);
                EXPECT_TRUE(v > 0.0 && v < 5.0)
                    << "channel " << channel << " value " << i << ": " << v;
            }
            // Only the value bytes are compared, so the readings themselves have to vary.
            distinct.insert({block.begin() + 2, block.begin() + 14});
        }
        EXPECT_GT(distinct.size(), 1u) << "channel " << channel << " never changes";
    }
}

TEST(InstrumentChannels, SensorBreakSwitchesShowInTheStatusOfTheirChannels) {
    Instrument instrument;
    // Coil 0x0960 + n belongs to channel n, and the steps build on each other. The third sets bit
    // 2, the fourth adds bits 8 and 15 and keeps bit 2, and the fifth clears bit 2 and sets bit 3:
    // 0x8104 becomes 0x8108.
    struct Step {
        const char* write;  // function 15, without CRC
        std::uint16_t coils;
    } const steps[] = {
        {"01 0F 09 60 00 10 02 FF FF", 0xFFFF}, {"01 0F 09 60 00 10 02 00 00", 0x0000},
        {"01 0F 09 62 00 01 01 01", 0x0004},    {"01 0F 09 68 00 08 01 81", 0x8104},
        {"01 0F 09 62 00 02 01 02", 0x8108},
    };
    for (const Step& step : steps) {
        ASSERT_TRUE(instrument.Answer(WithCrc(step.write))) << step.write;
        EXPECT_EQ(instrument.Coils(), step.coils) << step.write;
        for (int channel = 0; channel < ChannelCount; ++channel) {
            const ChannelBlock block = ReadBlock(instrument, channel);
            const bool broken = ((step.coils >> channel) & 1) != 0;
            EXPECT_EQ((block[1] & SensorBreakStatusBit) != 0, broken)
                << step.write << ", channel " << channel;
            EXPECT_TRUE(ChecksumHolds(block)) << step.write << ", channel " << channel;
        }
    }
}

TEST(InstrumentChannels, ScriptedChannelsServeWhatTheTestAsked) {
    Instrument instrument;
    // Its checksum byte is 0x00 where the sum calls for 0x06, and its last byte is not zero, so
    // any repair of a raw block would show.
    const ChannelBlock raw{0x00, 0xA5, 0x3F, 0x80, 0x00, 0x00, 0xC0, 0x49,
                           0x0F, 0xDB, 0x3D, 0xCC, 0xCC, 0xCD, 0x00, 0x77};
    instrument.SetChannelBlock(1, raw);
    instrument.SetChannelValues(2, 1.0f, -0.05f, 0.0f);
    instrument.SetChannelNotReady(3, true);
    instrument.SetChannelBadChecksum(4, true);
    instrument.SetChannelStatusBits(5, 0x21);
    instrument.SetCoils(0x0006);  // raw blocks ignore it; scripted values do not

    const ChannelBlock served = ReadBlock(instrument, 1);
    EXPECT_EQ(HexText({served.begin(), served.end()}), HexText({raw.begin(), raw.end()}));

    const ChannelBlock values = ReadBlock(instrument, 2);
    // The status 80 comes from coil 2, which SetCoils switched on after the values were scripted.
    EXPECT_EQ(
        HexText({values.begin(), values.end()}),
        "00 80 3F 80 00 00 BD 4C CC CD 00 00 00 00 " + HexText({ChannelChecksum(values)}) + " 00");
    EXPECT_TRUE(ChecksumHolds(values));

    EXPECT_EQ(ReadBlock(instrument, 3)[0] & ChannelNotReadyFlag, ChannelNotReadyFlag);
    EXPECT_FALSE(ChecksumHolds(ReadBlock(instrument, 4)));
    EXPECT_EQ(ReadBlock(instrument, 5)[1], 0x21);

    for (int channel = 1; channel <= 5; ++channel) instrument.ResetChannel(channel);
    // Live blocks show the coils too, so these must be off before a status of 0 can be expected.
    instrument.SetCoils(0);
    for (int channel = 1; channel <= 5; ++channel) {
        const ChannelBlock block = ReadBlock(instrument, channel);
        EXPECT_EQ(block[0], 0) << channel;
        EXPECT_EQ(block[1], 0) << channel;
        EXPECT_TRUE(ChecksumHolds(block)) << channel;
    }
}

TEST(InstrumentChannels, ReadAcrossTwoChannelsJoinsTheirHalves) {
    Instrument instrument;
    instrument.SetChannelValues(6, 1.0f, 2.0f, 3.0f);
    instrument.SetChannelValues(7, -1.0f, -2.0f, -3.0f);
    // Channel 6 starts at 0x7F30, so 0x7F34 is its byte 8: eight bytes of channel 6 come first,
    // then eight of channel 7.
    const std::optional<Frame> reply = instrument.Answer(WithCrc("01 03 7F 34 00 08"));
    ASSERT_TRUE(reply);
    // Scripted values do not vary between reads, so blocks read afterwards can be compared with
    // the joined reply.
    const ChannelBlock six = ReadBlock(instrument, 6);
    const ChannelBlock seven = ReadBlock(instrument, 7);
    std::vector<std::uint8_t> expected{0x01, 0x03, 0x10};
    // Room first: GCC 12 at -O3 otherwise warns falsely (-Warray-bounds) on the inserts below.
    expected.reserve(expected.size() + 16);
    expected.insert(expected.end(), six.begin() + 8, six.end());
    expected.insert(expected.end(), seven.begin(), seven.begin() + 8);
    // WithCrc takes hex text, hence the way through HexText.
    expected = WithCrc(HexText(expected));
    EXPECT_EQ(HexText(*reply), HexText(expected));
}

}  // namespace
}  // namespace ks::sim
