#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "CommandFixture.h"
#include "LocalNow.h"
#include "commands/ClockReadCommand.h"
#include "commands/CorrectTimeCommand.h"
#include "commands/SetTimeCommand.h"
#include "modbus/ReplyGather.h"

namespace ks {
namespace {

using namespace std::chrono_literals;

class ClockReadTest : public test::CommandFixture {};

TEST_F(ClockReadTest, FindsTheInstrumentOnTheComputersClockWithinItsUncertainty) {
    StartInstrument();
    sim->WithInstrument([](sim::Instrument& instrument) {
        instrument.SetLastSettingWord(sim::DeviceWordOf(LocalDateTimeNow() - 10.0));
    });
    const ClockReadOutcome outcome = RunClockRead(link, host);
    ASSERT_TRUE(outcome.read) << (host.Errors().empty() ? "" : host.Errors()[0]);
    const ClockReading& r = outcome.reading;
    EXPECT_GT(r.uncertaintyMs, 0.0);
    EXPECT_LT(r.uncertaintyMs, 100.0);  // about one exchange, not a second
    EXPECT_LE(std::abs(r.offsetMs), r.uncertaintyMs + 1.0);
    ASSERT_TRUE(r.lastSetting.has_value());
    ASSERT_TRUE(r.driftPpm.has_value());
    EXPECT_LT(std::abs(*r.driftPpm), 1.0);  // the simulated clock keeps the computer's rate
    // Ten days make the offset's few milliseconds a few hundredths of a ppm.
    EXPECT_NEAR(r.driftUncertaintyPpm, r.uncertaintyMs / 864'000'000.0 * 1e6, 1e-3);
    EXPECT_NEAR(r.instrumentTime - r.hostTime, r.offsetMs / 86'400'000.0, 1e-9);
    ExpectResourcesReleased();
}

TEST_F(ClockReadTest, EndsWithAClearErrorWhenTheClockCannotBePlaced) {
    struct Case {
        const char* name;
        std::function<void(sim::Instrument&)> clock;
        const char* error;
        std::chrono::milliseconds atMost;  // on the line's clock
    } const cases[] = {
        {"clock not set (all ones)", [](sim::Instrument& i) { i.SetClockWord(DeviceTimeNotSet); },
         InstrumentClockNotSetText, 10ms},
        {"clock not set (zero)", [](sim::Instrument& i) { i.SetClockWord(0); },
         InstrumentClockNotSetText, 10ms},
        {"clock stopped", [](sim::Instrument& i) { i.SetClockStopped(true); }, ClockStoppedText,
         2600ms},
        {"clock in month 13", [](sim::Instrument& i) { i.SetClockWord(0x6300C000); },
         "Время в приборе задано неверно: 0x6300C000 — такой даты и времени не бывает. Сначала "
         "установите текущее время.",
         10ms},
        {"clock at hour 31", [](sim::Instrument& i) { i.SetClockWord(0x601BF000); },
         "Время в приборе задано неверно: 0x601BF000 — такой даты и времени не бывает. Сначала "
         "установите текущее время.",
         10ms},
    };
    for (const Case& c : cases) {
        StartMemoryInstrument();
        memory->WithInstrument(c.clock);
        ResetHost();
        const auto start = memory->Line().Clock().Now();
        const ClockReadOutcome outcome = RunClockRead(link, host);
        EXPECT_FALSE(outcome.read) << c.name;
        EXPECT_EQ(host.Errors(), std::vector<std::string>{c.error}) << c.name;
        // Beside the first request's wait on the line just opened.
        EXPECT_LE(memory->Line().Clock().Now() - start, c.atMost + FreshLineQuiet(host.baud))
            << c.name;
        ExpectResourcesReleased();
    }
}

// An impossible last setting is no setting to measure a drift from, and no date to show.
TEST_F(ClockReadTest, ALastSettingThatIsNoDateFailsTheReadWithItsOwnMessage) {
    StartInstrument();
    sim->WithInstrument([](sim::Instrument& i) { i.SetLastSettingWord(0x607CA000); });
    const ClockReadOutcome outcome = RunClockRead(link, host);
    EXPECT_FALSE(outcome.read);
    EXPECT_EQ(host.Errors(),
              std::vector<std::string>{
                  "Время последней коррекции в приборе задано неверно: 0x607CA000 — такой даты и "
                  "времени не бывает. Сначала установите текущее время."});
    ExpectResourcesReleased();
}

// The computer's clock set back 5 s between the first read and the second: placed on it, the
// instrument's second would come with a negative uncertainty.
TEST_F(ClockReadTest, AStepOfTheComputersClockDuringTheReadFailsItClearly) {
    StartInstrument();
    const std::thread::id reader = std::this_thread::get_id();
    std::atomic<int> readerCalls{0};
    test::SetLocalNowSource([&] {
        const auto wall = std::chrono::system_clock::now().time_since_epoch();
        TDateTime now = 25569.0 + std::chrono::duration<double>(wall).count() / 86400.0;
        if (std::this_thread::get_id() == reader) ++readerCalls;
        if (readerCalls > 2) now -= 5.0 / 86400.0;
        return now;
    });
    const ClockReadOutcome outcome = RunClockRead(link, host);
    test::SetLocalNowSource({});
    EXPECT_FALSE(outcome.read);
    EXPECT_EQ(host.Errors(), std::vector<std::string>{HostClockSteppedText});
    EXPECT_GE(outcome.reading.uncertaintyMs, 0.0);
    ExpectResourcesReleased();
}

TEST_F(ClockReadTest, AnUnalignedSetTimeWritesTheCurrentSecondWithoutWaiting) {
    StartInstrument();
    TDateTime t = 0;
    ASSERT_TRUE(TryEncodeDateTime({2021, 4, 27, 15, 30, 45, 678}, t));
    test::SetLocalNowSource([t] { return t; });
    const SetTimeOutcome outcome = RunSetTime(link, host, SetTimeOptions{.alignToSecond = false});
    EXPECT_TRUE(outcome.completed);
    EXPECT_TRUE(host.pauses.empty());
    EXPECT_EQ(ReceivedHex()[0], "01 10 0E E0 00 02 04 AD F7 F4 54 67 E6");
}

// The simulated instrument is the judge: it notes its own clock against the computer's at the
// moment the clock write's last byte is in, at the line's pace.
TEST_F(ClockReadTest, TheAlignedWriteLandsAsItsSecondBegins) {
    for (const std::int32_t baud : {9600, 115200}) {
        ResetHost(baud);
        StartInstrument();
        const SetTimeOutcome outcome = RunSetTime(link, host);
        ASSERT_TRUE(outcome.completed) << baud;
        // Up to the line's quieting ahead of the moment, then, unless the quieting took that
        // long, to the moment.
        ASSERT_GE(host.pauses.size(), 1u) << baud;
        ASSERT_LE(host.pauses.size(), 2u) << baud;
        EXPECT_LE(host.pauses.front() + (host.pauses.size() > 1 ? host.pauses[1] : 0us), 1s)
            << baud;
        const auto error =
            sim->WithInstrument([](sim::Instrument& i) { return i.LastClockWrite()->ErrorMs(); });
        ASSERT_TRUE(error.has_value()) << baud;
        // Milliseconds on a quiet machine (the clock-accuracy benchmark holds that figure); the
        // margin here only absorbs a loaded one, and still tells the whole second apart.
        EXPECT_NEAR(*error, 0.0, 50.0) << baud;
        sim->Stop();
        ResetHost();
    }
}

}  // namespace
}  // namespace ks
