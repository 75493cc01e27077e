#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "LocalNow.h"
#include "PacedInstrumentTest.h"
#include "commands/CalibrationTime.h"
#include "commands/ClockRateCalibration.h"
#include "commands/CorrectTimeCommand.h"
#include "commands/SetTimeCommand.h"
#include "instrument/CorrectionBand.h"
#include "instrument/CorrectionScale.h"
#include "text/TwoDecimalText.h"

namespace ks {
namespace {

using namespace std::chrono_literals;

// Half a code's band: what is left of a rate once the right code is in force.
constexpr double HalfBandPpm = 2.17;

class ClockRateCalibrationTest : public test::PacedInstrumentTest {
  protected:
    // An instrument at 9600 bit/s with its natural rate and the code in force, its clock 2.5 s
    // off the computer's.
    void StartRated(double driftPpm, std::uint16_t code) {
        StartPaced(9600, sim::InstrumentOptions{.driftPpm = driftPpm, .correctionRegister = code},
                   2'500.0);
    }
    int CodeInForce() {
        return memory->WithInstrument([](sim::Instrument& i) { return i.CorrectionCode(); });
    }
    double RemainingPpm() {
        return memory->WithInstrument([](sim::Instrument& i) { return i.EffectiveErrorPpm(); });
    }
    double ClockOffsetMs() {
        return memory->WithInstrument([](sim::Instrument& i) { return *i.ClockOffsetMs(); });
    }
    // Whether a clock write reached the instrument after the code write.
    bool ClockWriteAfterCodeWrite() const {
        const auto frames = ReceivedHex();
        bool code = false;
        for (const std::string& f : frames) {
            if (f.starts_with("01 10 0E E2")) code = true;
            if (code && f.starts_with("01 10 0E E0")) return true;
        }
        return false;
    }
};

TEST_F(ClockRateCalibrationTest, WritesTheCodeThatCancelsTheRateAndSetsTheClock) {
    struct Case {
        double driftPpm;
        std::uint16_t codeInForce;
        int expectedCode;
    } const cases[] = {
        {37.3, 0, 9},
        // Running at -52.32 ppm with its -8.68 ppm in force.
        {-61.0, 34, 46},
        {0.0, 5, 0},
        {-3.0, 0, 33},
        {118.0, 60, 27},
        // Beyond the scale's end: its last code, which cancels what it can.
        {300.0, 0, 31},
    };
    for (const Case& c : cases) {
        const std::string name =
            std::to_string(c.driftPpm) + " ppm, code " + std::to_string(c.codeInForce);
        StartRated(c.driftPpm, c.codeInForce);
        const CalibrationOutcome outcome = RunClockRateCalibration(link, *driven, {});
        ASSERT_TRUE(outcome.measured) << name;
        const double measuredPpm = c.driftPpm - (CalcPpm(c.codeInForce));
        EXPECT_NEAR(outcome.last.ratePpm, measuredPpm, 2 * outcome.last.rateUncertaintyPpm) << name;
        EXPECT_TRUE(outcome.last.certain) << name;
        EXPECT_EQ(outcome.currentCode, c.codeInForce) << name;
        EXPECT_EQ(outcome.last.newCode, c.expectedCode) << name;
        EXPECT_TRUE(outcome.written) << name;
        EXPECT_TRUE(outcome.clockSet) << name;
        EXPECT_EQ(CodeInForce(), c.expectedCode) << name;
        const bool onTheScale = std::fabs(c.driftPpm) < CorrectionBounds[31];
        if (onTheScale) {
            EXPECT_LE(std::fabs(RemainingPpm()), HalfBandPpm) << name;
        }
        EXPECT_LE(std::fabs(ClockOffsetMs()), 2.0) << name;
        EXPECT_TRUE(ClockWriteAfterCodeWrite()) << name;
        EXPECT_LE(outcome.last.seconds, 3600.0 + 10) << name;
        // The report is CorrectTime's, and so are the question and the word on the write.
        ASSERT_GE(driven->dialogs.size(), 2u) << name;
        const std::string ratePpm = FloatToText2(outcome.last.ratePpm, 2);
        EXPECT_EQ(driven->dialogs[0].text,
                  "Справочная информация.\r\rТекущий установленный коэффициент: " +
                      std::to_string(c.codeInForce) + "\rТекущее смещение: " +
                      std::to_string(CalcCorrCode(outcome.last.ratePpm)) + " (" + ratePpm +
                      " ppm)\rНовый коэффициент: " + std::to_string(c.expectedCode) + "\rЗаписать?")
            << name;
        EXPECT_EQ(driven->dialogs[1].text, CodeWrittenText) << name;
        // The one Yes covers the clock setting too.
        for (const auto& d : driven->dialogs) EXPECT_NE(d.text, SetTimeConfirmText) << name;
        ExpectResourcesReleased();
    }
}

// The nearer the rate lies to a bound of its code's band, the finer it has to be known: a rate
// at the band's centre is certain in minutes, one a few tenths from its bound takes most of an
// hour, and one closer still is not certain within a short measurement, so nothing is written.
TEST_F(ClockRateCalibrationTest, ARateNearABandsBoundTakesLongerAndMayStayUncertain) {
    struct Case {
        double driftPpm;
        std::chrono::minutes measureFor;
        bool certain;
    } const cases[] = {
        {CalcPpm(9), 60min, true},
        {37.3, 60min, true},
        {37.3, 10min, false},
        {36.95, 15min, false},
    };
    double secondsBefore = 0;
    for (const Case& c : cases) {
        const std::string name =
            std::to_string(c.driftPpm) + " ppm for " + std::to_string(c.measureFor.count());
        StartRated(c.driftPpm, 0);
        CalibrationOptions options;
        options.measureFor = c.measureFor;
        const CalibrationOutcome outcome = RunClockRateCalibration(link, *driven, options);
        ASSERT_TRUE(outcome.measured) << name;
        EXPECT_EQ(outcome.last.certain, c.certain) << name;
        EXPECT_NEAR(outcome.last.ratePpm, c.driftPpm,
                    std::max(2 * outcome.last.rateUncertaintyPpm, 0.05))
            << name;
        if (c.certain) {
            EXPECT_GT(outcome.last.seconds, secondsBefore) << name;
            secondsBefore = outcome.last.seconds;
            EXPECT_TRUE(outcome.written) << name;
        } else {
            // Measured to the end and still uncertain: the interval reaches past the band.
            EXPECT_GE(outcome.last.seconds, std::chrono::duration<double>(c.measureFor).count())
                << name;
            EXPECT_FALSE(CodeIsCertain(outcome.last.ratePpm, outcome.last.rateUncertaintyPpm));
            EXPECT_FALSE(outcome.reported) << name;
            EXPECT_FALSE(outcome.written) << name;
            EXPECT_TRUE(driven->dialogs.empty()) << name;
            EXPECT_EQ(CodeInForce(), 0) << name;
        }
    }
}

TEST_F(ClockRateCalibrationTest, NoWritesNothingAndLeavesTheClockAlone) {
    StartRated(37.3, 0);
    driven->answers = {DialogResult::No};
    const CalibrationOutcome outcome = RunClockRateCalibration(link, *driven, {});
    EXPECT_TRUE(outcome.reported);
    EXPECT_FALSE(outcome.writeConfirmed);
    EXPECT_FALSE(outcome.written);
    EXPECT_FALSE(outcome.clockSet);
    EXPECT_EQ(CodeInForce(), 0);
    for (const std::string& f : ReceivedHex()) EXPECT_FALSE(f.starts_with("01 10")) << f;
}

// A line lost midway ends the calibration with the clock read's error and nothing written; a
// single reading lost is only a reading fewer.
TEST_F(ClockRateCalibrationTest, ALineLostMidwayWritesNothing) {
    struct Case {
        const char* name;
        // At the fifth pause between readings, and at the sixth.
        std::function<void(test::MemoryInstrument&)> atFifth;
        std::function<void(test::MemoryInstrument&)> atSixth;
        bool completes;
    } const cases[] = {
        {"hang-up", [](test::MemoryInstrument& m) { m.Line().hungUp = true; }, {}, false},
        {"silent from then on",
         [](test::MemoryInstrument& m) {
             m.SetSilent(true);
             m.SetFaultFromRequest(1);
         },
         {},
         false},
        {"one reading unanswered",
         [](test::MemoryInstrument& m) {
             m.SetSilent(true);
             m.SetFaultFromRequest(1);
         },
         [](test::MemoryInstrument& m) { m.SetSilent(false); }, true},
    };
    for (const Case& c : cases) {
        StartRated(37.3, 0);
        int between = 0;
        driven->afterPause = [&](std::size_t) {
            // The pauses between readings are the long ones.
            if (driven->pauses.back() < 5s) return;
            ++between;
            if (between == 5 && c.atFifth) c.atFifth(*memory);
            if (between == 6 && c.atSixth) c.atSixth(*memory);
        };
        const CalibrationOutcome outcome = RunClockRateCalibration(link, *driven, {});
        EXPECT_EQ(outcome.written, c.completes) << c.name;
        if (c.completes) {
            EXPECT_EQ(CodeInForce(), 9) << c.name;
        } else {
            EXPECT_FALSE(outcome.measured) << c.name;
            EXPECT_EQ(driven->Errors(), std::vector<std::string>{ClockReadFailedText}) << c.name;
            EXPECT_EQ(CodeInForce(), 0) << c.name;
        }
        ExpectResourcesReleased();
    }
}

// The computer's clock is the reference: a step of it between readings is not the instrument's
// rate. The fit starts again after it and still finds the right code; a time service's change of
// the clock's rate widens the uncertainty by what it could have moved the clock, and is reported.
TEST_F(ClockRateCalibrationTest, TheReferenceIsWatchedForStepsAndRateChanges) {
    struct Case {
        const char* name;
        double stepSeconds;         // the wall clock stepped at the fifth reading's pause
        double frequencyChangePpm;  // the time service's rate changed then
        int steps;
    } const cases[] = {
        {"stepped ahead", 5.0, 0.0, 1},
        {"stepped back", -0.2, 0.0, 1},
        {"rate changed", 0.0, 0.2, 0},
    };
    for (const Case& c : cases) {
        StartRated(37.3, 0);
        const test::ManualClock& lineClock = memory->Line().Clock();
        double frequency = 0.0;
        SetHostClockSource([&frequency] {
            return HostClockState{os::ClockSyncState::Synchronised, std::nullopt, 0.0, frequency};
        });
        int between = 0;
        driven->afterPause = [&](std::size_t) {
            if (driven->pauses.back() < 5s || ++between != 5) return;
            frequency = c.frequencyChangePpm;
            if (c.stepSeconds == 0.0) return;
            const TDateTime wall = LocalDateTimeNow() + c.stepSeconds / 86'400.0;
            const auto origin = lineClock.Now();
            test::SetLocalNowSource([&lineClock, origin, wall] {
                return wall +
                       std::chrono::duration<double>(lineClock.Now() - origin).count() / 86'400.0;
            });
        };
        const CalibrationOutcome outcome = RunClockRateCalibration(link, *driven, {});
        SetHostClockSource({});
        EXPECT_EQ(outcome.hostClockSteps, c.steps) << c.name;
        ASSERT_TRUE(outcome.measured) << c.name;
        EXPECT_EQ(outcome.last.newCode, 9) << c.name;
        EXPECT_TRUE(outcome.written) << c.name;
        EXPECT_EQ(CodeInForce(), 9) << c.name;
        ASSERT_TRUE(outcome.hostFrequencyChangePpm.has_value()) << c.name;
        EXPECT_DOUBLE_EQ(*outcome.hostFrequencyChangePpm, c.frequencyChangePpm) << c.name;
    }
}

TEST(CalibrationTime, TheShortestMeasurementAndTheTimeAtTheScatterSeen) {
    // At a reading a minute, each to a millisecond, a rate at a band's centre takes minutes.
    const auto shortest = ShortestCertainDuration(60s, 1.0);
    ASSERT_TRUE(shortest.has_value());
    EXPECT_GT(*shortest, 60s);
    EXPECT_LT(*shortest, 30min);
    // Coarser readings need longer.
    EXPECT_GT(*ShortestCertainDuration(60s, 10.0), *shortest);

    // A rate of code 9's centre, its uncertainty four times what certainty needs: 4^(2/3) times
    // the time so far.
    const CorrectionBand band = BandOfCode(9);
    const double centre = (band.low + band.high) / 2;
    const double needed = (band.high - band.low) / 4;
    const auto longer = SecondsToCertain(centre, 4 * needed, 600.0);
    ASSERT_TRUE(longer.has_value());
    EXPECT_NEAR(static_cast<double>(longer->count()), 600.0 * std::pow(4.0, 2.0 / 3.0), 1.0);
    // On a bound it is never told apart.
    EXPECT_FALSE(SecondsToCertain(band.high, 0.1, 600.0).has_value());
}

TEST(CorrectionBand, ACodeIsCertainOnlyWithTwiceTheUncertaintyInsideItsBand) {
    struct Case {
        double ratePpm;
        double uncertaintyPpm;
        bool certain;
    } const cases[] = {
        {39.06, 1.0, true}, {39.06, 1.1, false}, {37.3, 0.2, true},   {37.3, 0.21, false},
        {0.0, 1.08, true},  {0.0, 1.09, false},  {-4.35, 1.0, true},  {-4.35, 1.1, false},
        {300, 80, true},    {140, 2, true},      {134, 1, false},     {-300, 80, true},
        {-136, 1.5, true},  {-133, 0.5, false},  {2.17, 0.01, false}, {-2.18, 0.01, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CodeIsCertain(c.ratePpm, c.uncertaintyPpm), c.certain)
            << c.ratePpm << " +- " << c.uncertaintyPpm;
    }
}

}  // namespace
}  // namespace ks
