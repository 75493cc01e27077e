/*
 * Tests how the simulated instrument keeps time: before its clock is written, after a write, under
 * a correction code, with an offset, and when stopped. The computer's clock is replaced by one
 * that the tests move by hand, so days pass in an instant and results can be held to fractions of
 * a millisecond. Most checks come in two forms, the packed word of whole seconds read over Modbus
 * and the exact ClockTime inside the instrument. Drift acts on a clock only once it has been
 * written, so tests of the rate write the clock first or start from an aged instrument.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "LocalTimes.h"
#include "Pty.h"
#include "SimClockScale.h"
#include "SimInstrument.h"
#include "SimTestSupport.h"
#include "time/DeviceTimeWord.h"

namespace ks::sim {
namespace {

using test::WithCrc;

constexpr double SecondsPerDay = 86400.0;

using ks::test::At;

std::string WordHex(TDateTime value) {
    const DeviceTimeBytes bytes = PackDeviceTime(value);
    return ks::test::HexText({bytes.begin(), bytes.end()});
}

// Writes two registers from 0x0EE0; the word goes out least significant byte first.
std::vector<std::uint8_t> ClockWrite(TDateTime value) {
    return WithCrc("01 10 0E E0 00 02 04 " + WordHex(value));
}

// The register goes out high byte first, so code 5 is sent as 00 05.
std::vector<std::uint8_t> CodeWrite(std::uint16_t registerValue) {
    char text[32];
    std::snprintf(text, sizeof text, "01 10 0E E2 00 01 02 %02X %02X", registerValue >> 8,
                  registerValue & 0xFF);
    return WithCrc(text);
}

// The clock and the code as a read of 0x0EE0..0x0EE2 returns them.
struct ClockRead {
    std::vector<std::uint8_t> word;  // four bytes, least significant first
    std::uint8_t code = 0;
};

// The reply is three header bytes, six of data and two of CRC. The word is at bytes 3 to 6, and
// the code is the low byte of the third register, at byte 8. A bad reply gives an empty word,
// which matches no expected text.
ClockRead ReadClock(Instrument& instrument) {
    const std::optional<Frame> reply = instrument.Answer(WithCrc("01 03 0E E0 00 03"));
    EXPECT_TRUE(reply && reply->size() == 11);
    if (!reply || reply->size() != 11) return {};
    return {{reply->begin() + 3, reply->begin() + 7}, (*reply)[8]};
}

class InstrumentClockTest : public ::testing::Test {
  protected:
    const TDateTime start = At(2021, 3, 5, 14, 7, 9);
    // Takes start as its initial value, so it has to be declared after it.
    test::FixedNow now{start};
};

TEST_F(InstrumentClockTest, FollowsTheComputerClockUntilWritten) {
    // At 50 ppm the clock would gain 6.48 s in the day and a half below, so the equal words show
    // that the drift is not yet applied.
    Instrument instrument(test::Aged(50.0, 0, 0.0));
    EXPECT_EQ(ks::test::HexText(ReadClock(instrument).word), WordHex(start));
    now.AdvanceDays(1.5);
    EXPECT_EQ(ks::test::HexText(ReadClock(instrument).word), WordHex(start + 1.5));
}

TEST_F(InstrumentClockTest, WrittenClockRunsAtTheNaturalRateLessTheCodeInForce) {
    // The expected rate is the drift less the correction: 21.7 - 5 * 4.34 = 0 for code 5, and 21.7
    // + 21.7 = 43.4 for code 37, whose bit 5 turns the correction round. Register 0x0105 acts as
    // code 5, since only the low byte counts.
    struct Case {
        double driftPpm;
        std::uint16_t correctionRegister;
        double expectedPpm;
    } const cases[] = {
        {0.0, 0, 0.0},      {21.7, 0, 21.7},    {21.7, 5, 0.0},     {21.7, 37, 43.4},
        {21.7, 32, 21.7},   {-10.0, 33, -5.66}, {-10.0, 2, -18.68}, {21.7, 0x0105, 0.0},
        {0.0, 31, -134.54}, {0.0, 63, 134.54},
    };
    for (const Case& c : cases) {
        now.Set(start);
        Instrument instrument(test::Aged(c.driftPpm, c.correctionRegister, 0.0));
        // Without this write the clock would go on following the computer's and show no drift.
        ASSERT_TRUE(instrument.Answer(ClockWrite(start)));
        now.AdvanceDays(10.0);
        const double expected = start + 10.0 * (1.0 + c.expectedPpm * 1e-6);
        const std::optional<TDateTime> clock = instrument.ClockTime();
        ASSERT_TRUE(clock);
        // One ppm over ten days is 0.864 s, so a millisecond is enough to tell neighbouring codes
        // apart.
        EXPECT_NEAR((*clock - expected) * SecondsPerDay, 0.0, 1e-3)
            << "drift " << c.driftPpm << ", register " << c.correctionRegister;
        EXPECT_EQ(ks::test::HexText(ReadClock(instrument).word), WordHex(expected));
    }
}

TEST_F(InstrumentClockTest, AgedInstrumentShowsTheDriftOfItsEffectiveRate) {
    // Natural +21.7 ppm with code 34 (-8.68 ppm) in force: it gains 30.38 ppm.
    Instrument instrument(test::Aged(21.7, 34, 10.0));
    const ClockRead clock = ReadClock(instrument);
    EXPECT_EQ(clock.code, 34);
    // Register 0x041A holds the time of the last setting, ten days back for this instrument.
    const std::optional<Frame> setting = instrument.Answer(WithCrc("01 03 04 1A 00 02"));
    ASSERT_TRUE(setting && setting->size() == 9);
    EXPECT_EQ(ks::test::HexText({setting->begin() + 3, setting->begin() + 7}),
              WordHex(start - 10.0));

    // Measured the way the correction command does, from the words over the line.
    TDateTime clockTime = 0;
    TDateTime settingTime = 0;
    UnpackDeviceTime(clock.word.data(), clockTime);
    UnpackDeviceTime(setting->data() + 3, settingTime);
    // The gain divided by the time since the setting. The true gain of 26.25 s shows as 26 whole
    // seconds in the words, which gives 30.09 ppm.
    const double drift = (clockTime - now.Get()) / (clockTime - settingTime) * 1e6;
    EXPECT_NEAR(drift, 30.4, 1.2);  // the words carry whole seconds: 1 s in 10 days is 1.16 ppm

    // ClockTime keeps the fraction of the second, so the tolerance can be far tighter here.
    const double exactDrift = (*instrument.ClockTime() - now.Get()) / 10.0 * 1e6;
    EXPECT_NEAR(exactDrift, 30.38, 0.01);
}

TEST_F(InstrumentClockTest, CodeWriteChangesTheRateFromThenOn) {
    Instrument instrument(test::Aged(21.7, 0, 0.0));
    ASSERT_TRUE(instrument.Answer(ClockWrite(start)));
    const auto gainedSeconds = [&] {
        return (*instrument.ClockTime() - now.Get()) * SecondsPerDay;
    };
    now.AdvanceDays(10.0);
    // 21.7 ppm of 864,000 s.
    EXPECT_NEAR(gainedSeconds(), 18.7488, 1e-3);

    // The gain so far must stay. If the new rate were applied back to the clock write, the 18.7488
    // s would vanish.
    ASSERT_TRUE(instrument.Answer(CodeWrite(5)));  // +21.7 ppm corrected away
    now.AdvanceDays(10.0);
    EXPECT_NEAR(gainedSeconds(), 18.7488, 1e-3);

    ASSERT_TRUE(instrument.Answer(CodeWrite(37)));  // and now twice as fast as nature
    now.AdvanceDays(10.0);
    // At 43.4 ppm ten more days add 37.4976 s to what was there.
    EXPECT_NEAR(gainedSeconds(), 18.7488 + 37.4976, 1e-3);
}

TEST_F(InstrumentClockTest, WritingTheClockRestartsIt) {
    Instrument instrument(test::Aged(100.0, 0, 0.0));
    ASSERT_TRUE(instrument.Answer(ClockWrite(start)));
    now.AdvanceDays(10.0);
    // Exactly ten days after start, so it equals the computer's clock at this point. The 86.4 s
    // gained at 100 ppm must be gone after the write.
    const TDateTime reset = At(2021, 3, 15, 14, 7, 9);
    ASSERT_TRUE(instrument.Answer(ClockWrite(reset)));
    EXPECT_NEAR((*instrument.ClockTime() - reset) * SecondsPerDay, 0.0, 1e-3);
    now.AdvanceDays(1.0);
    // One day at 100 ppm gains 8.64 s, counted from the second write alone.
    EXPECT_NEAR((*instrument.ClockTime() - reset) * SecondsPerDay, SecondsPerDay + 8.64, 1e-3);
}

TEST_F(InstrumentClockTest, WordsThatAreNoTimeAreHeldAsWritten) {
    // In the word the month is in bits 22 to 25 and the day in the five bits below, both counted
    // from zero. 0x03000000 therefore has month field 12, one past December, and 0x007C0000 has
    // month field 1 and day field 30, which is 31 February.
    struct Case {
        const char* what;
        const char* bytes;  // least significant first
    } const cases[] = {
        {"not set", "FF FF FF FF"},
        {"zero", "00 00 00 00"},
        {"month field 12", "00 00 00 03"},
        {"31 February", "00 00 7C 00"},
    };
    for (const Case& c : cases) {
        now.Set(start);
        Instrument instrument;
        ASSERT_TRUE(instrument.Answer(WithCrc(std::string("01 10 0E E0 00 02 04 ") + c.bytes)));
        now.AdvanceDays(2.0);
        EXPECT_EQ(ks::test::HexText(ReadClock(instrument).word), c.bytes) << c.what;
        // With no valid time there is nothing to run, so ClockTime is empty while the word stays
        // readable.
        EXPECT_FALSE(instrument.ClockTime()) << c.what;
        // A code write does not start a clock that holds no time.
        ASSERT_TRUE(instrument.Answer(CodeWrite(3)));
        EXPECT_EQ(ks::test::HexText(ReadClock(instrument).word), c.bytes) << c.what;
    }
}

TEST_F(InstrumentClockTest, AWriteStartsItsSecondWhenTheFrameArrives) {
    const TDateTime written = start + 100.0 / SecondsPerDay;
    const TDateTime nextSecond = written + 1.0 / SecondsPerDay;
    struct Case {
        double arrivalMs;  // after `start`, on the computer's clock
        double driftPpm;
    } const cases[] = {{0.0, 0.0}, {250.0, 0.0}, {999.0, 0.0}, {400.5, 0.0}, {250.0, 100.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "arrival +" << c.arrivalMs << " ms, " << c.driftPpm << " ppm");
        now.Set(start);
        Instrument instrument(test::Aged(c.driftPpm, 0, 0.0));
        const TDateTime arrival = start + c.arrivalMs / 1000.0 / SecondsPerDay;
        // The arrival is passed in while the computer's clock still stands at start, so the second
        // must be counted from the argument.
        ASSERT_TRUE(instrument.Answer(ClockWrite(written), arrival));

        const std::optional<ClockWriteRecord> record = instrument.LastClockWrite();
        ASSERT_TRUE(record);
        EXPECT_EQ(record->arrival, arrival);
        EXPECT_EQ(record->word, DeviceWordOf(written));
        ASSERT_TRUE(record->ErrorMs());
        // The written time is 100 s ahead of start, and each millisecond of later arrival takes
        // one off: 99,750 for an arrival at 250 ms. A positive error means a clock that is ahead.
        EXPECT_NEAR(*record->ErrorMs(), 100'000.0 - c.arrivalMs, 0.01);

        // The second lasts a second of the instrument's own from the arrival on.
        const double secondMs = 1000.0 / (1.0 + c.driftPpm * 1e-6);
        const auto hostAt = [&](double ms) { return arrival + ms / 1000.0 / SecondsPerDay; };
        // The word must turn between 0.01 ms before the end of the second and 0.01 ms after it.
        now.Set(hostAt(secondMs - 0.01));
        EXPECT_EQ(ks::test::HexText(ReadClock(instrument).word), WordHex(written));
        EXPECT_NEAR((*instrument.ClockTime() - written) * SecondsPerDay * 1000.0, 999.99, 0.01);
        now.Set(hostAt(secondMs + 0.01));
        EXPECT_EQ(ks::test::HexText(ReadClock(instrument).word), WordHex(nextSecond));
        // Whatever the computer's clock shows at the moment a read arrives is what it sees.
        const std::optional<Frame> early =
            instrument.Answer(WithCrc("01 03 0E E0 00 02"), hostAt(secondMs - 0.01));
        ASSERT_TRUE(early && early->size() == 9);
        EXPECT_EQ(ks::test::HexText({early->begin() + 3, early->begin() + 7}), WordHex(written));
    }
}

TEST_F(InstrumentClockTest, OffsetHoldsUntilTheClockIsFirstWritten) {
    // An aged clock adds its past drift to the offset: 2 ppm over ten days is 1728 ms, and -750 +
    // 1728 = 978. The word drops the fraction, so 750 ms behind second 9 shows 8, and so does a
    // quarter of a millisecond behind it.
    struct Case {
        double offsetMs;
        double ageDays;
        double driftPpm;
        double expectedMs;  // ahead of the computer's clock
        int shownSecond;    // of the word at `start`, which is a whole second
    } const cases[] = {
        {2345.0, 0.0, 0.0, 2345.0, 11}, {-750.0, 0.0, 0.0, -750.0, 8}, {0.5, 0.0, 0.0, 0.5, 9},
        {-0.25, 0.0, 0.0, -0.25, 8},    {-750.0, 10.0, 2.0, 978.0, 9}, {0.0, 0.0, 50.0, 0.0, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offsetMs << " ms, age " << c.ageDays);
        now.Set(start);
        InstrumentOptions options = test::Aged(c.driftPpm, 0, c.ageDays);
        options.clockOffsetMs = c.offsetMs;
        Instrument instrument(options);
        ASSERT_TRUE(instrument.ClockOffsetMs());
        EXPECT_NEAR(*instrument.ClockOffsetMs(), c.expectedMs, 0.01);
        EXPECT_EQ(ks::test::HexText(ReadClock(instrument).word),
                  WordHex(At(2021, 3, 5, 14, 7, c.shownSecond)));

        // It keeps its distance from the computer's clock, whatever that does.
        now.AdvanceDays(1.5);
        // The drift must not widen the distance, because this clock has not been written yet.
        EXPECT_NEAR(*instrument.ClockOffsetMs(), c.expectedMs, 0.01);

        ASSERT_TRUE(instrument.Answer(ClockWrite(now.Get())));
        EXPECT_NEAR(*instrument.ClockOffsetMs(), 0.0, 0.01) << "a write replaces the offset";
    }
}

TEST_F(InstrumentClockTest, AStoppedClockShowsOneSecondUntilStarted) {
    InstrumentOptions options = test::Aged(20.0, 0, 0.0);
    options.clockOffsetMs = 1500.0;
    Instrument instrument(options);
    // The offset of 1500 ms is part of the time at which the clock stops.
    const TDateTime reached = start + 1.5 / SecondsPerDay;
    instrument.SetClockStopped(true);
    now.AdvanceDays(10.0 / SecondsPerDay);
    EXPECT_EQ(ks::test::HexText(ReadClock(instrument).word), WordHex(reached));
    EXPECT_NEAR((*instrument.ClockTime() - reached) * SecondsPerDay, 0.0, 1e-6);

    const TDateTime written = At(2022, 1, 2, 3, 4, 5);
    ASSERT_TRUE(instrument.Answer(ClockWrite(written)));
    now.AdvanceDays(10.0 / SecondsPerDay);
    EXPECT_EQ(ks::test::HexText(ReadClock(instrument).word), WordHex(written))
        << "a write does not start it";

    // Running resumes from the held time, and the seconds that passed while it stood still are not
    // made up. After 2.5 s the word has moved on by two whole seconds.
    instrument.SetClockStopped(false);
    now.AdvanceDays(2.5 / SecondsPerDay);
    EXPECT_EQ(ks::test::HexText(ReadClock(instrument).word),
              WordHex(written + 2.0 / SecondsPerDay));
}

// Bit 5 gives the direction and the low five bits the number of steps, so 31 gives 31 * 4.34 =
// 134.54 and 33 gives -4.34. Codes from 64 up correct nothing, even 0x50 with its low bits set. A
// positive result slows the clock, as it is subtracted from the drift.
TEST(CorrectionPpmTest, StepsOf434ppmEachWay) {
    struct Case {
        int code;
        double ppm;
    } const cases[] = {{0, 0.0},     {32, 0.0},   {1, 4.34},   {2, 8.68},
                       {31, 134.54}, {33, -4.34}, {34, -8.68}, {63, -134.54},
                       {64, 0.0},    {0x50, 0.0}, {255, 0.0}};
    for (const Case& c : cases) EXPECT_NEAR(CorrectionPpm(c.code), c.ppm, 1e-9) << c.code;
}

}  // namespace
}  // namespace ks::sim
