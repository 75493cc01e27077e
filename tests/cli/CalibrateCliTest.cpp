#include <string>
#include <vector>

#include "CliFixture.h"
#include "JsonLeaves.h"

namespace ks {
namespace {

using test::CliFixture;

// Room for --for 90s and the clock setting after it.
constexpr std::chrono::seconds LongRun{200};

class CalibrateCliTest : public CliFixture {
  protected:
    static int Code(sim::SimServer& sim) {
        return sim.WithInstrument([](sim::Instrument& i) { return i.CorrectionCode(); });
    }
    // The simulated clock runs at its rate once it has been set.
    void SetClock(const std::string& baud) {
        const auto set = Cli({"settime", "--baud", baud, "--yes"});
        ASSERT_EQ(set.exitCode, 0) << set.err;
    }
};

TEST_F(CalibrateCliTest, UsageErrorsSayWhatIsWrongInOneLine) {
    struct Case {
        std::vector<std::string> args;
        const char* error;
    } const cases[] = {
        {{"calibrate", "--address", "1,2"}, "one instrument at a time"},
        {{"calibrate", "--address", "0"}, "one instrument at a time"},
        {{"calibrate", "--yes", "--no"}, "--yes and --no exclude each other"},
        {{"calibrate", "--for", "ten"}, "--for takes a duration such as 90s, 15min or 1h"},
        {{"calibrate", "--for", "2s"}, "--for takes a duration"},
        {{"calibrate", "--every", "25h"}, "--every takes a duration"},
        {{"calibrate", "--every"}, "--every takes a duration"},
        {{"calibrate", "--every", "2min", "--for", "90s"}, "--every is longer than --for"},
        {{"calibrate", "--json=1"}, "--json takes no value"},
    };
    for (const auto& c : cases) {
        const auto r = Cli(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.error;
        EXPECT_EQ(r.err.rfind("ks7342 calibrate: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(CalibrateCliTest, AClockThatCannotBeReadFailsAndWritesNothing) {
    auto& sim = StartInstrument(6, {}, 115200);
    sim.WithInstrument([](sim::Instrument& i) { i.SetClockWord(DeviceTimeNotSet); });
    const auto r = Cli({"calibrate", "--baud", "115200", "--yes"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.rfind("Время в приборе не установлено.", 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Code(sim), 0);
}

// At the line's own pace: a clock gaining 300 ppm, beyond the scale's last code, points to that
// code for certain within a few readings.
TEST_F(CalibrateCliTest, RealPaceReportsTheRateAndTheCertainCode) {
    auto& sim = StartInstrument(6, {.driftPpm = 300}, 9600);
    SetClock("9600");
    const auto r = test::RunProgram(
        KS7342_PATH,
        {"calibrate", "--baud", "9600", "--for", "90s", "--every", "10s", "--no", "--json"}, "",
        LongRun);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto json = test::JsonLeaves(r.out);
    ASSERT_TRUE(json) << r.out;
    const double rate = test::JsonNumbers(r.out, "rate_ppm").at(0);
    const double uncertainty = test::JsonNumbers(r.out, "rate_uncertainty_ppm").at(0);
    EXPECT_NEAR(rate, 300.0, uncertainty) << r.out;
    EXPECT_EQ(json->at("new_code"), "31") << r.out;
    EXPECT_EQ(json->at("current_code"), "0") << r.out;
    EXPECT_EQ(json->at("certain"), "true") << r.out;
    EXPECT_EQ(json->at("written"), "false") << r.out;
    EXPECT_GE(std::stoi(json->at("reads")), 2) << r.out;
    EXPECT_LE(std::stod(json->at("seconds")), 100.0) << r.out;
    // The report goes to standard error, beside the JSON.
    EXPECT_NE(r.err.find("Новый коэффициент: 31\nЗаписать?"), std::string::npos) << r.err;
    EXPECT_EQ(Code(sim), 0);
}

// The write's path at the line's pace: the code goes in and the clock is set after it.
TEST_F(CalibrateCliTest, RealPaceWritesTheCodeAndSetsTheClock) {
    auto& sim = StartInstrument(6, {.driftPpm = -300, .correctionRegister = 3}, 9600);
    SetClock("9600");
    const auto r = test::RunProgram(
        KS7342_PATH, {"calibrate", "--baud", "9600", "--for", "90s", "--every", "10s", "--yes"}, "",
        LongRun);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("new code          63 (certain)\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Запись параметра прошла успешно."), std::string::npos) << r.out;
    EXPECT_EQ(Code(sim), 63);
    const auto offset = sim.WithInstrument([](sim::Instrument& i) { return *i.ClockOffsetMs(); });
    // Set a moment ago; the offset gathered while measuring, tens of milliseconds, is gone.
    EXPECT_NEAR(offset, 0.0, 10.0);
}

}  // namespace
}  // namespace ks
