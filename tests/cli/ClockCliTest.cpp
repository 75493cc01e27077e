#include <future>
#include <regex>
#include <string>

#include "CliFixture.h"
#include "ClockReadingText.h"
#include "JsonLeaves.h"

namespace ks {
namespace {

using test::CliFixture;

class ClockCliTest : public CliFixture {};

// The first number of `key`; far beyond any bound when there is none.
double JsonNumber(const std::string& json, const std::string& key) {
    const std::vector<double> numbers = test::JsonNumbers(json, key);
    return numbers.empty() ? 1e300 : numbers.front();
}

// The narrowing's accuracy is the in-process tests' (on the in-memory line, at every speed);
// here it is the path: a real pseudo-terminal, the program's own clocks and the time on the wire
// at each speed. A 10-ms precision still takes an aimed read at 9600 bit/s, whose first bracket
// is +-11 ms; the reads run side by side, each on a line of its own, as they wait most of the time.
TEST_F(ClockCliTest, FindsAKnownOffsetWithinItsUncertainty) {
    struct Case {
        double offsetMs;
        std::int32_t baud;
        int com;
    } const cases[] = {{2345, 9600, 6}, {-750, 9600, 7}, {2345, 115200, 8}, {-750, 115200, 9}};
    std::vector<std::future<test::ProgramResult>> runs;
    for (const auto& c : cases) {
        StartInstrument(c.com, {.clockOffsetMs = c.offsetMs}, c.baud);
        runs.push_back(std::async(std::launch::async, [this, c] {
            return Cli({"clock", "--port", "COM" + std::to_string(c.com), "--baud",
                        std::to_string(c.baud), "--precision", "10", "--json"});
        }));
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const Case& c = cases[i];
        const auto r = runs[i].get();
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const double offset = JsonNumber(r.out, "offset_ms");
        const double uncertainty = JsonNumber(r.out, "uncertainty_ms");
        // The computer's clock is read to the microsecond, the simulator's to the millisecond.
        EXPECT_NEAR(offset, c.offsetMs, uncertainty + 1.0) << r.out;
        // About one exchange, not a second; a loaded machine stretches it.
        EXPECT_LT(uncertainty, 100.0) << r.out;
        for (const char* key :
             {R"("instrument_time": "20)", R"("host_time": "20)", R"("last_setting": )",
              R"("correction_code": 0)", R"("drift_ppm": )", R"("drift_uncertainty_ppm": )"}) {
            EXPECT_NE(r.out.find(key), std::string::npos) << key << r.out;
        }
    }
}

TEST_F(ClockCliTest, PrintsAShortBlockAndFailsOnAClockThatIsNotSet) {
    auto& sim = StartInstrument(6, {}, 115200);
    const auto shown = Cli({"clock", "--baud", "115200", "--quick"});
    EXPECT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_TRUE(std::regex_search(
        shown.out, std::regex(R"(instrument time   20\d\d-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\n)")))
        << shown.out;
    EXPECT_NE(shown.out.find("offset            "), std::string::npos) << shown.out;

    sim.WithInstrument([](sim::Instrument& i) { i.SetClockWord(DeviceTimeNotSet); });
    const auto unset = Cli({"clock", "--baud", "115200"});
    EXPECT_EQ(unset.exitCode, 1);
    EXPECT_NE(unset.err.find("Время в приборе не установлено"), std::string::npos) << unset.err;

    sim.WithInstrument([](sim::Instrument& i) { i.SetClockWord(0x601BF000); });  // hour 31
    const auto impossible = Cli({"clock", "--baud", "115200", "--json"});
    EXPECT_EQ(impossible.exitCode, 1);
    // Under --json, the failure as the one object on standard output.
    EXPECT_EQ(
        impossible.out.rfind(R"({"error": {"code": null, "message": "Время в приборе задано )", 0),
        0u)
        << impossible.out;
    EXPECT_NE(impossible.err.find("Время в приборе задано неверно: 0x601BF000"), std::string::npos)
        << impossible.err;
}

TEST_F(ClockCliTest, SetTimeVerifiesWhatItLeftBehind) {
    StartInstrument(6, {.clockOffsetMs = 5000}, 115200);
    const auto r = Cli({"settime", "--baud", "115200", "--yes", "--verify", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NEAR(JsonNumber(r.out, "offset_ms"), 0.0, JsonNumber(r.out, "uncertainty_ms") + 50.0)
        << r.out;
    EXPECT_NE(r.out.find(R"("aligned": true)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(R"("port": "COM6")"), std::string::npos) << r.out;
}

TEST_F(ClockCliTest, TellsNoDriftJustAfterASettingYetGivesItsNumbersInJson) {
    struct Case {
        double ageDays;
        bool tooEarly;
    } const cases[] = {
        // Set a few seconds ago: an offset known to a few ms is thousands of ppm either way.
        {0.00005, true},
        // Set a month ago: the same milliseconds are a few hundredths of a ppm.
        {30, false},
    };
    // Each on a line of its own, side by side.
    std::vector<std::future<std::pair<test::ProgramResult, test::ProgramResult>>> runs;
    int com = 6;
    for (const auto& c : cases) {
        StartInstrument(com, {.driftPpm = 8.0, .ageDays = c.ageDays}, 115200);
        const std::string port = "COM" + std::to_string(com++);
        runs.push_back(std::async(std::launch::async, [this, port] {
            auto shown = Cli({"clock", "--port", port, "--baud", "115200", "--quick"});
            auto json = Cli({"clock", "--port", port, "--baud", "115200", "--quick", "--json"});
            return std::make_pair(std::move(shown), std::move(json));
        }));
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const Case& c = cases[i];
        const auto [shown, json] = runs[i].get();
        ASSERT_EQ(shown.exitCode, 0) << shown.err;
        const bool early =
            shown.out.find("drift             too early to tell\n") != std::string::npos;
        EXPECT_EQ(early, c.tooEarly) << shown.out;
        EXPECT_EQ(shown.out.find(" ppm") == std::string::npos, c.tooEarly) << shown.out;

        ASSERT_EQ(json.exitCode, 0) << json.err;
        EXPECT_EQ(test::JsonNumbers(json.out, "drift_ppm").size(), 1u) << json.out;
        EXPECT_EQ(test::JsonNumbers(json.out, "drift_uncertainty_ppm").size(), 1u) << json.out;
    }
}

TEST(DriftText, TooEarlyOnlyWhileTheBoundHidesEvenTheZeroBand) {
    struct Case {
        double drift;
        double uncertainty;
        const char* text;
    } const cases[] = {
        {10408, 10877, "too early to tell"},
        {-30, 31, "too early to tell"},
        {3, 2.5, "+3.00 ppm \u00b1 2.50 ppm"},
        // Wider than the drift, yet inside the band that needs no correction: that is known.
        {0.01, 2.0, "+0.01 ppm \u00b1 2.00 ppm"},
        {-2.72, 0.05, "-2.72 ppm \u00b1 0.05 ppm"},
    };
    for (const auto& c : cases) {
        ClockReading reading;
        reading.driftPpm = c.drift;
        reading.driftUncertaintyPpm = c.uncertainty;
        EXPECT_EQ(cli::DriftText(reading), c.text) << c.drift << " " << c.uncertainty;
    }
}

TEST(WrittenTimeText, SaysWhatWasWritten) {
    struct Case {
        DateTimeFields at;
        const char* text;
    } const cases[] = {
        {{2021, 4, 27, 15, 30, 45, 0}, "27.04.2021  15:30:45"},
        // Its word is 00 00 00 00, which reads back as no value, yet it is a time.
        {{2000, 1, 1, 0, 0, 0, 0}, "01.01.2000  00:00:00"},
        {{1999, 12, 31, 23, 59, 59, 0}, "FF FF FF FF (clock marked as not set)"},
    };
    for (const auto& c : cases) {
        TDateTime t = 0;
        ASSERT_TRUE(TryEncodeDateTime(c.at, t));
        EXPECT_EQ(cli::WrittenTimeText(t), c.text);
    }
}

// A run that gave up on its reply leaves it on the line; the next run, started at once, must
// not take it for the answer to its own request.
TEST_F(ClockCliTest, RealPaceTheReplyOfTheRunBeforeIsNeverTheNextRunsAnswer) {
    struct Case {
        int com;
        const char* baud;
    } const cases[] = {{17, "2400"}, {18, "9600"}};
    for (const Case& c : cases) {
        StartInstrument(c.com, {}, std::stoi(c.baud));
        const std::string port = "COM" + std::to_string(c.com);
        for (int run = 0; run < 2; ++run) {
            Cli({"clock", "--port", port, "--baud", c.baud, "--timeout", "1"});
            const auto next = Cli({"clock", "--port", port, "--baud", c.baud, "--quick"});
            EXPECT_EQ(next.exitCode, 0) << c.baud << ": " << next.err;
        }
    }
}

}  // namespace
}  // namespace ks
