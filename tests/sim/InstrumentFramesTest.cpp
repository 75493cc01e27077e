/*
 * Puts Modbus RTU request frames straight into an Instrument in memory, with no terminal or server
 * between, and compares each answer byte for byte as hex text. The fixture holds the time still,
 * so clock registers read back just as they were written. Within a test one instrument takes the
 * whole table of requests, so its state carries from row to row and is checked again after the
 * loop.
 */
#include <gtest/gtest.h>

#include "LocalTimes.h"
#include "Pty.h"
#include "SimInstrument.h"
#include "SimTestSupport.h"

namespace ks::sim {
namespace {

using ks::test::Hex;
using ks::test::HexText;
using test::WithCrc;

using ks::test::At;

// An absent answer becomes "(none)", which no frame's hex text can equal. Silence and replies can
// so be compared by the same EXPECT_EQ, and a failure prints readable bytes.
std::string Reply(Instrument& instrument, const std::vector<std::uint8_t>& request) {
    const std::optional<Frame> reply = instrument.Answer(request);
    return reply ? HexText(*reply) : "(none)";
}

class InstrumentFrames : public ::testing::Test {
  protected:
    // 27.04.2021 15:30:45 packs to AD F7 F4 54.
    test::FixedNow now{At(2021, 4, 27, 15, 30, 45)};
};

TEST_F(InstrumentFrames, AnswersEachRequestByteExactly) {
    Instrument instrument(test::Aged(0.0, 0, 3.0));
    struct Step {
        const char* what;
        std::vector<std::uint8_t> request;
        std::vector<std::uint8_t> reply;
    } const steps[] = {
        {"clock write", Hex("01 10 0E E0 00 02 04 AD F7 F4 54 67 E6"),
         Hex("01 10 0E E0 00 02 42 D6")},
        {"last-setting write", Hex("01 10 04 1A 00 02 04 AD F7 F4 54 96 7D"),
         Hex("01 10 04 1A 00 02 61 3F")},
        {"code write", Hex("01 10 0E E2 00 01 02 00 21 9E 0A"), Hex("01 10 0E E2 00 01 A3 17")},
        {"clock and code read", Hex("01 03 0E E0 00 03 06 D5"),
         WithCrc("01 03 06 AD F7 F4 54 00 21")},
        {"last-setting read", Hex("01 03 04 1A 00 02 E4 FC"), WithCrc("01 03 04 AD F7 F4 54")},
        {"second clock register alone", WithCrc("01 03 0E E1 00 01"), WithCrc("01 03 02 F4 54")},
        {"whole code register kept", WithCrc("01 10 0E E2 00 01 02 00 50"),
         WithCrc("01 10 0E E2 00 01")},
        {"code register read", WithCrc("01 03 0E E2 00 01"), WithCrc("01 03 02 00 50")},
        {"sensor-break switches on", WithCrc("01 0F 09 60 00 10 02 FF FF"),
         WithCrc("01 0F 09 60 00 10")},
        {"one register of the last setting", WithCrc("01 10 04 1B 00 01 02 12 34"),
         WithCrc("01 10 04 1B 00 01")},
        {"last setting after it", WithCrc("01 03 04 1A 00 02"), WithCrc("01 03 04 AD F7 12 34")},
    };
    // The rows run in order on one instrument and later ones read what earlier ones wrote, so they
    // cannot be reordered freely. The last row, for example, expects AD F7 from the two-register
    // write and 12 34 from the write to 0x041B alone.
    for (const Step& step : steps) {
        EXPECT_EQ(Reply(instrument, step.request), HexText(step.reply)) << step.what;
    }
    // Sixteen switches written as FF FF give 0xFFFF. The code register still holds the second
    // value written to it, 0x0050, as no later row touches it.
    EXPECT_EQ(instrument.Coils(), 0xFFFF);
    EXPECT_EQ(instrument.CorrectionRegisterValue(), 0x0050);
}

TEST_F(InstrumentFrames, RefusesWithTheRightExceptionAndChangesNothing) {
    Instrument instrument;
    // Taken before the first request. With the time held still the clock word cannot move by
    // itself, so a difference at the end can only come from a refused write.
    const DeviceTimeWord clockBefore = instrument.ClockWord();
    const DeviceTimeWord settingBefore = instrument.LastSettingWord();
    // Most rows break one rule while the rest of the request is in order. The 126-register read
    // stays inside the channel map, 0x7F00 to 0x7F7D, so only its quantity is over the Modbus
    // limit of 125. The read past channel 15 starts at that channel's block, 0x7F78, and asks for
    // nine registers where the block has eight.
    struct Case {
        const char* what;
        const char* request;  // without CRC
        std::uint8_t code;
    } const cases[] = {
        {"read input registers", "01 04 0E E0 00 01", IllegalFunction},
        {"write single register", "01 06 0E E2 00 05", IllegalFunction},
        {"read coils", "01 01 09 60 00 10", IllegalFunction},
        {"read below the map", "01 03 00 00 00 01", IllegalDataAddress},
        {"read running past the code register", "01 03 0E E0 00 04", IllegalDataAddress},
        {"read starting before the last setting", "01 03 04 19 00 02", IllegalDataAddress},
        {"read past channel 15", "01 03 7F 78 00 09", IllegalDataAddress},
        {"read of no registers", "01 03 0E E0 00 00", IllegalDataValue},
        {"read of 126 registers", "01 03 7F 00 00 7E", IllegalDataValue},
        {"write to a channel register", "01 10 7F 00 00 01 02 00 00", IllegalDataAddress},
        {"write running past the code register", "01 10 0E E2 00 02 04 00 05 00 00",
         IllegalDataAddress},
        {"write of a register pair before the last setting", "01 10 04 19 00 02 04 00 00 00 00",
         IllegalDataAddress},
        {"byte count not twice the quantity", "01 10 0E E0 00 02 02 AD F7", IllegalDataValue},
        {"fewer data bytes than counted", "01 10 0E E0 00 02 04 AD F7 F4", IllegalDataValue},
        {"write of no registers", "01 10 0E E2 00 00 00", IllegalDataValue},
        {"coils past the switches", "01 0F 09 68 00 10 02 FF FF", IllegalDataAddress},
        {"coil before the switches", "01 0F 09 5F 00 01 01 01", IllegalDataAddress},
        {"coil byte count wrong", "01 0F 09 60 00 10 01 FF", IllegalDataValue},
        {"no coils", "01 0F 09 60 00 00 00", IllegalDataValue},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> request = WithCrc(c.request);
        // An exception reply repeats the function with its high bit set: function 04 comes back as
        // 84.
        const auto function = static_cast<std::uint8_t>(request[1] | 0x80);
        // The whole expected reply is address, changed function, exception code and CRC. The three
        // bytes go through HexText because WithCrc takes hex text.
        EXPECT_EQ(Reply(instrument, request), HexText(WithCrc(HexText({0x01, function, c.code}))))
            << c.what;
    }
    // Some refused writes carry good leading data, such as AD F7 for the clock. An instrument that
    // stored part of a request before checking the rest would be caught here.
    EXPECT_EQ(instrument.ClockWord(), clockBefore);
    EXPECT_EQ(instrument.LastSettingWord(), settingBefore);
    EXPECT_EQ(instrument.CorrectionRegisterValue(), 0);
    EXPECT_EQ(instrument.Coils(), 0);
}

TEST_F(InstrumentFrames, StaysSilentForWhatIsNotItsToAnswer) {
    // Address 17 is 0x11, the first byte of the requests below that are meant for this instrument.
    Instrument instrument(test::AtAddress(17));
    struct Case {
        const char* what;
        std::vector<std::uint8_t> request;
    } const cases[] = {
        {"another slave's address", WithCrc("01 03 0E E0 00 03")},
        {"bad CRC", Hex("11 03 0E E0 00 03 00 00")},
        {"one bit off",
         [] {
             // The bit is flipped after the CRC was added, so the checksum no longer fits:
             // register 0x0EE0 has become 0x0EE1. The frame must be dropped, not answered with an
             // exception.
             auto frame = WithCrc("11 03 0E E0 00 03");
             frame[3] ^= 0x01;
             return frame;
         }()},
        {"too short to be a frame", Hex("11 03 C1")},
        {"nothing", {}},
        {"broadcast read", WithCrc("00 03 0E E0 00 03")},
        {"broadcast of an unknown function", WithCrc("00 04 0E E0 00 01")},
        {"broadcast write", WithCrc("00 10 0E E2 00 01 02 00 05")},
    };
    // The last row is silent but not without effect: the broadcast write leaves 5 in the code
    // register, and the read that follows depends on it.
    for (const Case& c : cases) EXPECT_EQ(Reply(instrument, c.request), "(none)") << c.what;
    EXPECT_EQ(Reply(instrument, WithCrc("11 03 0E E2 00 01")), HexText(WithCrc("11 03 02 00 05")))
        << "its own address is answered, and the broadcast write was taken";
}

TEST_F(InstrumentFrames, AppliesBroadcastWrites) {
    Instrument instrument;
    const std::vector<std::uint8_t> writes[] = {
        WithCrc("00 10 0E E0 00 02 04 00 00 04 00"),
        WithCrc("00 10 04 1A 00 02 04 11 22 33 44"),
        WithCrc("00 10 0E E2 00 01 02 00 2A"),
        WithCrc("00 0F 09 64 00 04 01 0F"),
    };
    // A broadcast gets no answer even when it is carried out, so only the state read below shows
    // that the writes were taken.
    for (const auto& write : writes) EXPECT_FALSE(instrument.Answer(write));
    EXPECT_EQ(instrument.ClockWord(), 0x00040000u);  // 2000-01-03 00:00:00, held by FixedNow
    // The first byte sent is the lowest of the word, so 11 22 33 44 is held as 0x44332211.
    EXPECT_EQ(instrument.LastSettingWord(), 0x44332211u);
    EXPECT_EQ(instrument.CorrectionRegisterValue(), 0x2A);
    // Coils 0x0964 to 0x0967 are switches 4 to 7 counted from 0x0960, so the data bits 0F land as
    // 0x00F0.
    EXPECT_EQ(instrument.Coils(), 0x00F0);
}

}  // namespace
}  // namespace ks::sim
