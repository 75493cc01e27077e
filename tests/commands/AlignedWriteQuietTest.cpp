#include <chrono>
#include <vector>

#include "PacedInstrumentTest.h"
#include "commands/SetTimeCommand.h"
#include "time/SecondAlignment.h"

namespace ks {
namespace {

using namespace std::chrono_literals;

// Stray bytes on the line around the aligned write's moment, at 9600 bit/s. The computer's clock
// starts at 09:15:20.250, so the first aimed second is 09:15:21 and the write's moment a
// little before it.
class AlignedWriteQuietTest : public test::PacedInstrumentTest {
  protected:
    static constexpr std::int32_t Baud = 9600;

    // `bytes` arriving from `from` to `to` around each of the next `seconds` whole seconds, one
    // every millisecond.
    void NoiseAroundSeconds(std::chrono::milliseconds from, std::chrono::milliseconds to,
                            int seconds) {
        for (int s = 1; s <= seconds; ++s) {
            for (auto t = from; t < to; t += 1ms) {
                const auto after = std::chrono::milliseconds(750 + 1000 * (s - 1)) + t;
                if (after >= 0ms) memory->Line().Arrive(after, {0xFF});
            }
        }
    }
};

TEST_F(AlignedWriteQuietTest, StrayBytesNeverMakeTheClockWordLate) {
    struct Case {
        const char* what;
        std::chrono::milliseconds from, to;  // the stray bytes, around each second
        int noisySeconds;
        int secondsLater;  // the second written, counted from 09:15:21
    } const cases[] = {
        {"a quiet line", 0ms, 0ms, 0, 0},
        // Before the line is readied: discarded, and the write keeps its second.
        {"bytes long before the moment", -400ms, -300ms, 1, 0},
        // Across the moment: the write would leave late, so it waits for the next second.
        {"a burst across the moment", -20ms, 10ms, 1, 1},
        {"bytes across the moment of two seconds", -20ms, 10ms, 2, 2},
    };
    for (const Case& c : cases) {
        StartPaced(Baud, 0, 0.0);
        NoiseAroundSeconds(c.from, c.to, c.noisySeconds);
        const SetTimeOutcome outcome = RunSetTime(link, *driven);
        ASSERT_TRUE(outcome.completed) << c.what;
        EXPECT_EQ(outcome.written, test::At(2026, 3, 10, 9, 15, 21 + c.secondsLater, 0)) << c.what;
        // The instrument judges the landing against the computer's clock.
        const auto error = memory->WithInstrument(
            [](sim::Instrument& i) { return i.LastClockWrite()->ErrorMs(); });
        ASSERT_TRUE(error.has_value()) << c.what;
        EXPECT_GE(*error, -1.0) << c.what;
        EXPECT_LE(*error, 6.0) << c.what;
        EXPECT_EQ(memory->ReceivedFrames().size(), 2u) << c.what;  // the clock, the last setting
    }
}

TEST_F(AlignedWriteQuietTest, ALineNeverQuietAtTheMomentIsTheLineBusyFailureWithNothingSent) {
    StartPaced(Baud, 0, 0.0);
    // Bytes from 150 ms before each second to 300 ms after it.
    NoiseAroundSeconds(-150ms, 300ms, 8);
    const SetTimeOutcome outcome = RunSetTime(link, *driven);
    EXPECT_FALSE(outcome.clockSet);
    EXPECT_TRUE(memory->ReceivedFrames().empty());
    EXPECT_EQ(driven->Errors(), std::vector<std::string>{"Ошибка записи даты."});
    ExpectResourcesReleased();
}

}  // namespace
}  // namespace ks
