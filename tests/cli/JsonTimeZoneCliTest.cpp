/*
 * Checks that the times in ks7342's JSON carry the UTC offset their zone has on their own date.
 * ZoneNamed sets TZ for the simulator and the program, a command runs, and ExpectZoneOffsets
 * splits each time into its local part and its offset. The local parts go to python3, whose
 * offsets are then compared with those shown.
 */
#include <cstdlib>
#include <ctime>
#include <optional>
#include <regex>
#include <sstream>

#include "CliFixture.h"
#include "JsonLeaves.h"
#include "RunProgram.h"

namespace ks {
namespace {

// The zone TZ names, for the simulator in this process and the ks7342 it starts, while it lives.
class ZoneNamed {
  public:
    explicit ZoneNamed(const char* zone) {
        // Copied into a string at once, because the pointer from getenv may not survive the setenv
        // below.
        if (const char* old = std::getenv("TZ")) old_ = old;
        setenv("TZ", zone, 1);
        // Makes the C library of this process take up the new zone; without it the simulator could
        // go on with the old one.
        tzset();
    }
    ~ZoneNamed() {
        if (old_) {
            setenv("TZ", old_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    ZoneNamed(const ZoneNamed&) = delete;
    ZoneNamed& operator=(const ZoneNamed&) = delete;

  private:
    // Empty when TZ was not set at all, which differs from TZ set to an empty string; the
    // destructor unsets it in the first case only.
    std::optional<std::string> old_;
};

// The offsets `zone` has at the local times `locals` ("2026-12-17T09:59:36.046"), as python3's
// own time-zone database gives them: "+03:00" each, in one run.
std::vector<std::string> OffsetsByPython(const std::string& zone,
                                         const std::vector<std::string>& locals) {
    // strftime gives the offset without a colon, so the last line of the script puts one in: -0330
    // becomes -03:30.
    std::vector<std::string> args{"-I", "-S", "-c",
                                  "import sys, datetime, zoneinfo\n"
                                  "zone = zoneinfo.ZoneInfo(sys.argv[1])\n"
                                  "for local in sys.argv[2:]:\n"
                                  "    t = datetime.datetime.fromisoformat(local)\n"
                                  "    o = t.replace(tzinfo=zone).strftime('%z')\n"
                                  "    print(o[:3] + ':' + o[3:])",
                                  zone};
    args.insert(args.end(), locals.begin(), locals.end());
    const test::ProgramResult r = test::RunProgram(PYTHON3_PATH, args);
    std::vector<std::string> offsets;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) offsets.push_back(line);
    // On failure the result still has one entry for each time, so the caller can index it, and the
    // mismatch it reports shows python's error text.
    if (r.exitCode != 0 || offsets.size() != locals.size()) {
        return std::vector<std::string>(locals.size(), "(python: " + r.err + ")");
    }
    return offsets;
}

// Group 1 is the local time, group 2 the offset. The quotes are matched because a leaf is JSON
// text.
const std::regex TimeWithOffset(R"re("(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3})([+-]\d\d:\d\d)")re");

class JsonTimeZoneCliTest : public test::CliFixture {
  protected:
    // Every key of `keys` in `json` is a time whose offset is the zone's at that time.
    static void ExpectZoneOffsets(const std::string& zone, const std::string& json,
                                  const std::vector<std::string>& keys, bool perLine = false) {
        const auto leaves = test::JsonLeaves(json, perLine);
        ASSERT_TRUE(leaves) << json;
        std::vector<std::string> locals;
        std::vector<std::string> shown;
        // A failed ASSERT leaves only this helper, before the comparison; past the loop, `locals`
        // and `shown` match `keys` index by index.
        for (const std::string& key : keys) {
            const auto found = leaves->find(key);
            ASSERT_NE(found, leaves->end()) << key << " in " << json;
            std::smatch parts;
            ASSERT_TRUE(std::regex_match(found->second, parts, TimeWithOffset))
                << key << ": " << found->second;
            locals.push_back(parts[1].str());
            shown.push_back(parts[2].str());
        }
        const std::vector<std::string> expected = OffsetsByPython(zone, locals);
        for (std::size_t i = 0; i < keys.size(); ++i) {
            EXPECT_EQ(shown[i], expected[i]) << zone << " " << keys[i] << ": " << locals[i];
        }
    }
};

// The last setting lies half a year back, so that a zone with summer time shows both offsets.
constexpr double HalfAYear = 182;

TEST_F(JsonTimeZoneCliTest, ClockTimesCarryTheOffsetOfTheirZoneOnTheirDate) {
    for (const char* zone :
         {"Europe/Moscow", "UTC", "America/St_Johns", "America/New_York", "Australia/Sydney"}) {
        // Comes before StartInstrument, so that the simulator starts in the zone under test.
        const ZoneNamed named(zone);
        StartInstrument(6, {.ageDays = HalfAYear}, 115200);
        const auto r = Cli({"clock", "--baud", "115200", "--quick", "--json"});
        ASSERT_EQ(r.exitCode, 0) << zone << r.err;
        ExpectZoneOffsets(zone, r.out, {"instrument_time", "host_time", "last_setting"});
        TearDown();
        SetUp();
    }
}

TEST_F(JsonTimeZoneCliTest, EveryCommandsTimesCarryTheOffset) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> keys;
        bool perLine = false;
    } const cases[] = {
        {{"settime", "--yes", "--no-align", "--json"}, {"written"}},
        {{"correcttime", "--no", "--json"}, {"instrument_time", "last_setting"}},
        {{"clock", "--address", "1,2", "--quick", "--json"},
         {"0.instrument_time", "0.host_time", "1.last_setting"}},
        {{"scan", "--from", "1", "--to", "2", "--json"}, {"0.instrument_time"}},
        {{"adc", "--passes", "1", "--json"}, {"0.time"}, true},
    };
    // Newfoundland's offset is not a whole hour, -03:30 or -02:30 in summer, so the minutes are
    // tested too.
    const char* zone = "America/St_Johns";
    const ZoneNamed named(zone);
    for (const auto& c : cases) {
        StartBus(6, {1, 2}, 115200, {.ageDays = HalfAYear});
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--baud", "115200"});
        const auto r = Cli(args);
        ASSERT_EQ(r.exitCode, 0) << args.front() << r.err;
        // The keys begin with "0." for a list's first entry and, with perLine, for the first line
        // of output.
        ExpectZoneOffsets(zone, r.out, c.keys, c.perLine);
        TearDown();
        SetUp();
    }
}

}  // namespace
}  // namespace ks
