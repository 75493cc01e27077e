/*
 * Checks stray bytes at three levels: the arithmetic that picks a window, the bytes a running
 * server puts on its line, and the command line options that set them. The first test passes its
 * times in as arguments and the third only parses argument lists, so neither waits. The second
 * runs on the computer's own clock and listens for 1.2 s of real time, so its limits leave some
 * room for late scheduling.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "SimCommandLine.h"
#include "SimServer.h"
#include "SimStrayBytes.h"
#include "SimTestSupport.h"

namespace ks::sim {
namespace {

using namespace std::chrono_literals;
using SystemClock = std::chrono::system_clock;

SystemClock::time_point At(std::chrono::milliseconds sinceEpoch) {
    return SystemClock::time_point{sinceEpoch};
}

TEST(StrayBytesTest, TheWindowIsTheOneOpenNowOrElseTheNext) {
    // Offsets are counted from a whole second: second 11 has its window from 10'850 to 11'300 ms.
    // The end is outside it, so 11'300 ms already gives the window of second 12.
    const StrayWindow everySecond{-150ms, 300ms, 1};
    // Only seconds that divide by 3, counted from the epoch, carry this window: 12 s opens at
    // 11'970 ms and 15 s at 14'970 ms, with nothing around 13 s or 14 s.
    const StrayWindow everyThird{-30ms, 10ms, 3};
    struct Case {
        const char* what;
        StrayWindow window;
        std::chrono::milliseconds now;
        std::chrono::milliseconds begin;
    } const cases[] = {
        {"before the window of the next second", everySecond, 10'500ms, 10'850ms},
        {"in it, before the second", everySecond, 10'900ms, 10'850ms},
        {"in it, after the second", everySecond, 11'200ms, 10'850ms},
        {"at its end: the next one", everySecond, 11'300ms, 11'850ms},
        {"every third second: the next of them", everyThird, 10'000ms, 11'970ms},
        {"every third second: in one", everyThird, 12'005ms, 11'970ms},
        {"every third second: just past one", everyThird, 12'010ms, 14'970ms},
        {"before the epoch", everySecond, -1'100ms, -1'150ms},
    };
    for (const Case& c : cases) {
        // Times before the epoch keep the same rule: at -1'100 ms the window of second -1 is open,
        // from -1'150 to -700 ms.
        const StrayTimes times = NextStrayWindow(c.window, At(c.now));
        EXPECT_EQ(times.begin, At(c.begin)) << c.what;
        EXPECT_EQ(times.end - times.begin, c.window.to - c.window.from) << c.what;
    }
}

// The bytes come at the line's pace and only in their window, whose second is the computer's.
TEST(StrayBytesTest, TheServerSendsThemAtTheLinesPaceInTheirWindowOnly) {
    ServerOptions options = test::Unpaced(nullptr);
    // The byte counts checked at the end hold for this speed only, so change them together.
    options.baud = 9600;
    options.stray = {-100ms, 100ms, 1};
    SimServer server(options);
    ASSERT_TRUE(server.Start());
    test::MasterLine line(server.SlavePath());
    ASSERT_TRUE(line.IsOpen());
    // Long enough to span one window whole.
    const SystemClock::time_point start = SystemClock::now();
    // At 9600 bit/s some 1050 bytes fit into 1.2 s, so a count of 100'000 is never reached and the
    // read lasts its whole timeout.
    const test::MasterLine::Arrival heard = line.Read(100'000, 1200ms);
    server.Stop();
    // With nothing heard, both loops below would pass without checking a byte.
    ASSERT_FALSE(heard.bytes.empty());
    for (const std::uint8_t b : heard.bytes) EXPECT_EQ(b, 0xFF);
    // Within a window around a second: never half a second away from one.
    for (const auto piece : heard.pieces) {
        // A piece carries its time since the start of the read, so adding `start` turns it into
        // wall clock time. The window then shows up at both ends of the second, 900 to 999 ms and
        // 0 to 100 ms; the limits allow 10 ms early and 60 ms late.
        const auto intoSecond = (start + piece).time_since_epoch() % 1s;
        EXPECT_TRUE(intoSecond < 160ms || intoSecond > 890ms)
            << std::chrono::duration_cast<std::chrono::milliseconds>(intoSecond).count();
    }
    // At the line's pace: a whole window's worth (175 bytes in 200 ms at 9600 bit/s) at least,
    // never more than two windows'.
    EXPECT_GE(heard.bytes.size(), 160u);
    // A read that starts just as a window opens also takes in the next one, 2 x 175 = 350 bytes;
    // the limit leaves 10 to spare.
    EXPECT_LE(heard.bytes.size(), 360u);
}

TEST(StrayBytesTest, TheCommandLineTakesTheWindowAndAClockWord) {
    const SimCommandLine none = ParseSimCommandLine({}).options;
    EXPECT_FALSE(none.stray.On());
    EXPECT_FALSE(none.clockWord.has_value());

    struct Case {
        std::vector<std::string> args;
        std::chrono::milliseconds from;
        std::chrono::milliseconds to;
        int every;
    } const cases[] = {
        {{"--stray-bytes", "-150..300"}, -150ms, 300ms, 1},
        {{"--stray-bytes=-30..+10", "--stray-every", "3"}, -30ms, 10ms, 3},
        {{"--stray-every=2", "--stray-bytes", "0..1000"}, 0ms, 1000ms, 2},
        {{"--stray-bytes", "-1000..-999"}, -1000ms, -999ms, 1},
    };
    // Both spellings, with a space or with "=", and either order of the options must give the same
    // result; without --stray-every the window comes every second.
    for (const Case& c : cases) {
        const SimCommandLineResult r = ParseSimCommandLine(c.args);
        ASSERT_TRUE(r.ok) << c.args[1] << ": " << r.error;
        EXPECT_EQ(r.options.stray.from, c.from) << c.args[1];
        EXPECT_EQ(r.options.stray.to, c.to) << c.args[1];
        EXPECT_EQ(r.options.stray.everySeconds, c.every) << c.args[1];
    }
    EXPECT_EQ(ParseSimCommandLine({"--clock-word", "0x6300C000"}).options.clockWord, 0x6300C000u);
    // The largest word that fits in 32 bits, here in decimal; 0x1FFFFFFFF below needs a 33rd bit
    // and is refused.
    EXPECT_EQ(ParseSimCommandLine({"--clock-word=4294967295"}).options.clockWord, 0xFFFFFFFFu);

    // Offsets may run from -1000 to 1000 with FROM below TO, so -1001, 1001 and the empty 10..10
    // fail. A count of 2 is valid in itself but is refused here because no --stray-bytes comes
    // with it.
    const std::vector<std::vector<std::string>> refused = {
        {"--stray-bytes", "300..-150"},
        {"--stray-bytes", "10..10"},
        {"--stray-bytes", "-1001..0"},
        {"--stray-bytes", "0..1001"},
        {"--stray-bytes", "-150"},
        {"--stray-bytes", "a..b"},
        {"--stray-bytes", "..300"},
        {"--stray-every", "0"},
        {"--stray-every", "2"},
        {"--stray-bytes", "0..5", "--stray-every", "x"},
        {"--clock-word", "0x"},
        {"--clock-word", "0x1FFFFFFFF"},
        {"--clock-word", "-1"},
        {"--clock-word", "0x12G4"},
        {"--clock-word"},
    };
    for (const auto& args : refused) {
        const SimCommandLineResult r = ParseSimCommandLine(args);
        std::string shown;
        for (const auto& a : args) shown += a + " ";
        EXPECT_FALSE(r.ok) << shown;
        // The message must stay on one line, whatever the argument was.
        EXPECT_EQ(r.error.find('\n'), std::string::npos) << shown;
    }
    for (const char* option : {"--stray-bytes FROM..TO", "--stray-every N", "--clock-word WORD"}) {
        EXPECT_NE(SimUsageText().find(option), std::string::npos) << option;
    }
}

}  // namespace
}  // namespace ks::sim
