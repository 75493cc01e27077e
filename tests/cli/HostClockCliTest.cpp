#include <cstdlib>

#include "CliFixture.h"
#include "JsonLeaves.h"

namespace ks {
namespace {

// The computer's clock as the system reports it to the ks7342 the tests run, while it lives.
class HostClockNamed {
  public:
    explicit HostClockNamed(const char* state) { setenv("KS_TEST_HOST_CLOCK", state, 1); }
    ~HostClockNamed() { unsetenv("KS_TEST_HOST_CLOCK"); }
    HostClockNamed(const HostClockNamed&) = delete;
    HostClockNamed& operator=(const HostClockNamed&) = delete;
};

class HostClockCliTest : public test::CliFixture {};

std::string Leaf(const std::map<std::string, std::string>& json, const std::string& key) {
    const auto found = json.find(key);
    return found == json.end() ? "(missing)" : found->second;
}

// An instrument set from a clock that nothing keeps is as wrong as that clock: settime says so
// and sets it only when told twice, --yes for the question and --unsynced-ok for the clock.
TEST_F(HostClockCliTest, SetTimeFromADoubtfulClockNeedsYesAndUnsyncedOk) {
    struct Case {
        const char* clock;
        std::vector<std::string> args;
        int exitCode;
        const char* warning;  // on standard error, empty for none
    } const cases[] = {
        {"synchronised", {"--yes"}, 0, ""},
        {"error:100", {"--yes"}, 0, ""},
        {"unsynchronised",
         {"--yes"},
         1,
         "warning: this computer's clock is NOT synchronised, estimated error ±16000 ms"},
        {"unsynchronised",
         {"--unsynced-ok"},
         1,
         "warning: this computer's clock is NOT synchronised, estimated error ±16000 ms"},
        {"error:250",
         {"--yes"},
         1,
         "warning: this computer's clock is synchronised, estimated error ±250 ms"},
        {"unsynchronised",
         {"--yes", "--unsynced-ok"},
         0,
         "warning: this computer's clock is NOT synchronised, estimated error ±16000 ms"},
        {"error:250",
         {"--yes", "--unsynced-ok"},
         0,
         "warning: this computer's clock is synchronised, estimated error ±250 ms"},
    };
    for (const auto& c : cases) {
        auto& sim = StartInstrument(6);
        const HostClockNamed named(c.clock);
        std::vector<std::string> args{"settime", "--no-align"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // On a pipe, so that a missing --yes does not stop it at a question first.
        const auto r = test::RunProgramWithTerminalInput(KS7342_PATH, args, "y\n");
        const std::string what = std::string(c.clock) + " " + c.args.back();
        EXPECT_EQ(r.exitCode, c.exitCode) << what << r.err;
        if (*c.warning == '\0') {
            EXPECT_EQ(r.err.find("warning"), std::string::npos) << what << r.err;
        } else {
            EXPECT_NE(r.err.find(std::string("ks7342 settime: ") + c.warning), std::string::npos)
                << what << r.err;
        }
        if (c.exitCode == 1) {
            EXPECT_NE(r.err.find("not set; synchronise this computer's clock first"),
                      std::string::npos)
                << r.err;
            EXPECT_NE(r.err.find("--yes --unsynced-ok"), std::string::npos) << r.err;
            EXPECT_TRUE(sim.ReceivedFrames().empty()) << what;
        } else {
            EXPECT_EQ(sim.ReceivedFrames().size(), 2u) << what;
        }
        TearDown();
        SetUp();
    }
}

TEST_F(HostClockCliTest, JsonCarriesTheComputerClock) {
    struct Case {
        const char* clock;
        std::vector<std::string> args;
        const char* synchronised;
        const char* errorMs;
    } const cases[] = {
        {"synchronised", {"settime", "--yes", "--no-align", "--json"}, "true", "5.0"},
        {"unsynchronised",
         {"settime", "--yes", "--unsynced-ok", "--no-align", "--json"},
         "false",
         "16000.0"},
        {"synchronised", {"clock", "--json"}, "true", "5.0"},
        {"unsynchronised", {"clock", "--json"}, "false", "16000.0"},
    };
    for (const auto& c : cases) {
        StartInstrument(6);
        const HostClockNamed named(c.clock);
        const auto r = Cli(c.args);
        ASSERT_EQ(r.exitCode, 0) << c.args[0] << r.err;
        const auto json = test::JsonLeaves(r.out);
        ASSERT_TRUE(json) << r.out;
        EXPECT_EQ(Leaf(*json, "host_synchronised"), c.synchronised) << c.args[0] << r.out;
        EXPECT_EQ(Leaf(*json, "host_error_ms"), c.errorMs) << c.args[0] << r.out;
        TearDown();
        SetUp();
    }
}

TEST_F(HostClockCliTest, ClockShowsTheComputerClockBesideTheOffset) {
    struct Case {
        const char* clock;
        const char* line;
    } const cases[] = {
        {"synchronised", "computer clock    synchronised, estimated error ±5 ms\n"},
        {"unsynchronised", "computer clock    NOT synchronised, estimated error ±16000 ms\n"},
    };
    for (const auto& c : cases) {
        StartInstrument(6);
        const HostClockNamed named(c.clock);
        const auto r = Cli({"clock"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
        TearDown();
        SetUp();
    }
}

}  // namespace
}  // namespace ks
