#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "PacedInstrumentTest.h"
#include "commands/ClockReadCommand.h"
#include "time/WallTime.h"

namespace ks {
namespace {

using namespace std::chrono_literals;

class ConvergingClockReadTest : public test::PacedInstrumentTest {};

TEST_F(ConvergingClockReadTest, FindsKnownOffsetsWithinItsUncertaintyToAMillisecond) {
    struct Case {
        std::int32_t baud;
        double driftPpm;
        double offsetMs;
    } const cases[] = {
        {9600, 0, 2345.0},      {9600, 0, -750.0},   {9600, 37.3, 0.4},
        {9600, -120, -123.456}, {115200, 0, 999.9},  {115200, 136, -0.7},
        {2400, 0, 59'999.5},    {2400, -61, 12.345}, {19200, 5, -4321.012},
    };
    for (const Case& c : cases) {
        const std::string name = std::to_string(c.baud) + " bit/s, " + std::to_string(c.driftPpm) +
                                 " ppm, " + std::to_string(c.offsetMs) + " ms";
        StartPaced(c.baud, c.driftPpm, c.offsetMs);
        const ClockReadOutcome outcome = RunClockRead(link, *driven);
        ASSERT_TRUE(outcome.read) << name;
        const ClockReading& r = outcome.reading;
        // The reading holds at its end; the drift moves the offset a few hundredths of a
        // millisecond over the second since the change it was taken at.
        const double driftAllowanceMs = std::fabs(c.driftPpm) * 1e-6 * 2'000;
        EXPECT_NEAR(r.offsetMs, TrueOffsetMs(r.hostTime), r.uncertaintyMs + driftAllowanceMs)
            << name;
        // At 2400 bit/s the first bracket is four times as wide (+-44 ms), and the 8 s run out
        // about two halvings short of the millisecond.
        EXPECT_LE(r.uncertaintyMs, c.baud >= 9600 ? 1.0 : 1.5) << name;
        EXPECT_LE(r.seconds, std::chrono::duration<double>(ConvergeLimit).count() + 1.0) << name;
        // One bracket, then at most a read a second, then the last setting.
        EXPECT_GE(r.reads, 4) << name;
        EXPECT_LE(driven->pauses.size(), 8u) << name;
        ExpectResourcesReleased();
    }
}

TEST_F(ConvergingClockReadTest, ANarrowerPrecisionTakesMoreReadsAndQuickKeepsOneBracket) {
    struct Case {
        ClockReadOptions options;
        double atMostMs;   // the uncertainty stated
        double atLeastMs;  // one exchange at 9600 bit/s is far above a millisecond
    } const cases[] = {
        {{.precisionMs = 5}, 5, 0},
        {{.precisionMs = 1}, 1, 0},
        {{.precisionMs = 0.7}, 0.7, 0},
        {{.quick = true}, 30, 5},
    };
    int readsBefore = 1000;
    for (const auto& c : cases) {
        // 321 ms, less the first request's 44 ms wait on the line just opened: the phase the
        // instrument's second has at the first read, which the halvings start from.
        StartPaced(9600, 20, 277.0);
        const ClockReadOutcome outcome = RunClockRead(link, *driven, c.options);
        ASSERT_TRUE(outcome.read);
        const ClockReading& r = outcome.reading;
        EXPECT_NEAR(r.offsetMs, TrueOffsetMs(r.hostTime), r.uncertaintyMs + 0.05);
        EXPECT_LE(r.uncertaintyMs, c.atMostMs);
        EXPECT_GE(r.uncertaintyMs, c.atLeastMs);
        if (c.options.quick) {
            EXPECT_TRUE(driven->pauses.empty()) << "the quick read waits for nothing";
            EXPECT_LT(r.seconds, 1.5);
        } else {
            EXPECT_GE(r.reads, readsBefore == 1000 ? 3 : readsBefore);
            readsBefore = r.reads;
        }
    }
}

// A clock off by nearly the most a clock may be moves its change a fifth of a millisecond a second:
// narrowed past that, to the finest precision, the span must still hold the change.
TEST_F(ConvergingClockReadTest, AFastOrSlowClockStaysWithinTheBoundAtTheFinestPrecision) {
    for (const double drift : {195.0, -195.0, 150.0, -120.0}) {
        for (const double offset : {0.25, -333.3}) {
            StartPaced(115200, drift, offset, 0us);
            const ClockReadOutcome outcome = RunClockRead(link, *driven, {.precisionMs = 0.1});
            ASSERT_TRUE(outcome.read) << drift;
            const ClockReading& r = outcome.reading;
            EXPECT_NEAR(r.offsetMs, TrueOffsetMs(r.hostTime), r.uncertaintyMs + 0.002)
                << drift << " ppm, " << offset << " ms";
        }
    }
}

// Requests that land anywhere within 30 ms leave every read's span wider than what a second's
// reads can narrow to: the read stops at 8 s with an uncertainty that still holds.
TEST_F(ConvergingClockReadTest, WideSpansEndAtTheTimeLimitWithAnHonestBound) {
    for (const double offset : {150.25, -999.5, 0.0}) {
        StartPaced(9600, -90, offset, 30ms);
        const ClockReadOutcome outcome = RunClockRead(link, *driven);
        ASSERT_TRUE(outcome.read) << offset;
        const ClockReading& r = outcome.reading;
        EXPECT_NEAR(r.offsetMs, TrueOffsetMs(r.hostTime), r.uncertaintyMs + 0.2) << offset;
        EXPECT_GT(r.uncertaintyMs, 1.0) << offset;
        EXPECT_LE(r.seconds, std::chrono::duration<double>(ConvergeLimit).count() + 0.5) << offset;
    }
}

TEST_F(ConvergingClockReadTest, EndsAsTheClockReadDoesWhenTheClockFailsWhileNarrowing) {
    struct Case {
        const char* name;
        std::function<void(test::MemoryInstrument&)> atSecondPause;
        const char* error;
    } const cases[] = {
        {"the clock stops",
         [](test::MemoryInstrument& m) {
             m.WithInstrument([](sim::Instrument& i) { i.SetClockStopped(true); });
         },
         ClockStoppedText},
        {"the clock is unset",
         [](test::MemoryInstrument& m) {
             m.WithInstrument([](sim::Instrument& i) { i.SetClockWord(DeviceTimeNotSet); });
         },
         InstrumentClockNotSetText},
        {"the replies stop",
         [](test::MemoryInstrument& m) {
             m.SetSilent(true);
             m.SetFaultFromRequest(1);
         },
         ClockReadFailedText},
    };
    for (const Case& c : cases) {
        StartPaced(9600, 0, 500.0);
        driven->afterPause = [&](std::size_t pauses) {
            if (pauses == 2) c.atSecondPause(*memory);
        };
        const ClockReadOutcome outcome = RunClockRead(link, *driven);
        EXPECT_FALSE(outcome.read) << c.name;
        EXPECT_EQ(driven->Errors(), std::vector<std::string>{c.error}) << c.name;
        ExpectResourcesReleased();
    }
}

// A clock set anew while it is being narrowed shows a second the narrowing did not foretell:
// the change is found afresh, and the offset is the new one.
TEST_F(ConvergingClockReadTest, AClockSetWhileNarrowingIsFoundAfresh) {
    StartPaced(9600, 0, 500.0);
    driven->afterPause = [&](std::size_t pauses) {
        if (pauses != 2) return;
        memory->WithInstrument([](sim::Instrument& i) {
            i.SetClockTime(LocalDateTimeNow() - 4'321.5 / test::MillisecondsPerDay);
        });
    };
    const ClockReadOutcome outcome = RunClockRead(link, *driven);
    ASSERT_TRUE(outcome.read);
    EXPECT_NEAR(outcome.reading.offsetMs, -4'321.5, outcome.reading.uncertaintyMs + 0.01);
}

}  // namespace
}  // namespace ks
