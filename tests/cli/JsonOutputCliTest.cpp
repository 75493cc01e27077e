#include <stdlib.h>

#include <regex>

#include "CliFixture.h"
#include "JsonLeaves.h"

namespace ks {
namespace {

using test::CliFixture;

class JsonOutputCliTest : public CliFixture {
  protected:
    static std::string Leaf(const std::map<std::string, std::string>& json,
                            const std::string& key) {
        const auto it = json.find(key);
        return it == json.end() ? "(none)" : it->second;
    }
    static double Number(const std::map<std::string, std::string>& json, const std::string& key) {
        return std::stod(Leaf(json, key));
    }
};

// Local time with milliseconds and the zone's offset from UTC.
const std::regex IsoTime(R"re("20\d\d-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d")re");

TEST_F(JsonOutputCliTest, CorrectTimeGivesTheMeasurementTheCodesAndWhetherItWrote) {
    // Gaining 21.7 ppm through code 34 (-8.68 ppm), set ten days ago: code 5 would cancel it.
    auto& sim =
        StartInstrument(6, {.driftPpm = 21.7, .correctionRegister = 34, .ageDays = 10}, 115200);
    const auto r = Cli({"correcttime", "--yes", "--json", "--baud", "115200"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto json = test::JsonLeaves(r.out);
    ASSERT_TRUE(json) << r.out;
    EXPECT_EQ(Leaf(*json, "port"), "\"COM6\"");
    EXPECT_EQ(Leaf(*json, "current_code"), "34");
    EXPECT_EQ(Leaf(*json, "new_code"), "5");
    EXPECT_EQ(Leaf(*json, "offset_code"), "7");
    // The instrument's word holds whole seconds: of the 26.25 s gained, the report sees the
    // part up to the last whole second, 25.25 to 26.25 s, and 1 s in ten days is 1.16 ppm.
    EXPECT_NEAR(Number(*json, "difference_s"), 25.75, 0.6);
    EXPECT_NEAR(Number(*json, "drift_ppm"), 29.8, 0.7);
    EXPECT_EQ(Leaf(*json, "write_confirmed"), "true");
    EXPECT_EQ(Leaf(*json, "written"), "true");
    EXPECT_TRUE(std::regex_match(Leaf(*json, "instrument_time"), IsoTime));
    EXPECT_TRUE(std::regex_match(Leaf(*json, "last_setting"), IsoTime));
    // Standard output is the object alone; the report and its answer go to standard error.
    EXPECT_NE(r.err.find("Справочная информация."), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Запись параметра прошла успешно."), std::string::npos) << r.err;
    sim.WithInstrument([](sim::Instrument& i) { EXPECT_EQ(i.CorrectionCode(), 5); });
}

TEST_F(JsonOutputCliTest, AdcGivesOneObjectPerPassWithADecimalPointWhateverTheLocale) {
    auto& sim = StartInstrument(6, {}, 115200);
    sim.WithInstrument([](sim::Instrument& i) {
        for (int c = 0; c < sim::ChannelCount; ++c) i.SetChannelValues(c, 1.0f, -2.5f, 0.05f);
        i.SetChannelNotReady(0, true);
        i.SetChannelBadChecksum(1, true);
        i.SetChannelBlock(2, sim::BuildChannelBlock(0x00, 0xA5, 1.0f, 1.0f, 1e20f));
    });
    // Where the locale has a decimal comma, the grid shows one; JSON never does.
    setenv("LC_ALL", "ru_RU.UTF-8", 1);
    const auto r = Cli({"adc", "--json", "--passes", "2", "--baud", "115200"});
    unsetenv("LC_ALL");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto json = test::JsonLeaves(r.out, true);
    ASSERT_TRUE(json) << r.out;
    struct Expected {
        const char* key;
        const char* value;
    } const expected[] = {
        {"0.pass", "1"},
        {"1.pass", "2"},
        {"1.ok", "true"},
        {"1.statistic", "\"current\""},
        {"0.readings", "16"},
        {"1.readings", "32"},
        {"1.channels.0.channel", "1"},
        {"1.channels.0.ready", "false"},
        {"1.channels.0.checksum_ok", "null"},
        {"1.channels.0.values.0", "null"},
        {"1.channels.1.ready", "true"},
        {"1.channels.1.checksum_ok", "false"},
        {"1.channels.1.status", "null"},
        {"1.channels.2.status", "165"},
        {"1.channels.2.values.2", "1.0000000200408773e+20"},
        {"1.channels.15.channel", "16"},
        {"1.channels.15.checksum_ok", "true"},
        {"1.channels.15.status", "0"},
        {"1.channels.15.values.0", "1.0"},
        {"1.channels.15.values.1", "-2.5"},
        {"1.channels.15.values.2", "0.05000000074505806"},
    };
    for (const auto& e : expected) EXPECT_EQ(Leaf(*json, e.key), e.value) << e.key;
    EXPECT_EQ(json->count("2.pass"), 0u);
}

}  // namespace
}  // namespace ks
