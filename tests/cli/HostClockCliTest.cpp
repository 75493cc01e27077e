#include <cstdlib>
#include <future>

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

class HostClockCliTest : public test::CliFixture {
  protected:
    // ks7342 with the computer's clock `state` named for its run alone, so that runs of
    // different clocks go side by side.
    static std::future<test::ProgramResult> CliWithClock(const std::string& state,
                                                         std::vector<std::string> args) {
        args.insert(args.begin(), {"KS_TEST_HOST_CLOCK=" + state, KS7342_PATH});
        return std::async(std::launch::async,
                          [args] { return test::RunProgram("/usr/bin/env", args); });
    }
};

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
         "warning: this computer's clock is NOT synchronised: no time service keeps this clock"},
        {"unsynchronised",
         {"--unsynced-ok"},
         1,
         "warning: this computer's clock is NOT synchronised: no time service keeps this clock"},
        {"error:250",
         {"--yes"},
         1,
         "warning: this computer's clock is synchronised, estimated error ±250 ms"},
        {"unsynchronised",
         {"--yes", "--unsynced-ok"},
         0,
         "warning: this computer's clock is NOT synchronised: no time service keeps this clock"},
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
         "null"},
        {"synchronised", {"clock", "--quick", "--json"}, "true", "5.0"},
        {"unsynchronised", {"clock", "--quick", "--json"}, "false", "null"},
        {"unbounded", {"clock", "--quick", "--json"}, "true", "null"},
        {"unsynchronised", {"correcttime", "--no", "--json"}, "false", "null"},
        {"synchronised", {"correcttime", "--no", "--json"}, "true", "5.0"},
        {"unsynchronised", {"clock", "--address", "1,2", "--quick", "--json"}, "false", "null"},
        {"synchronised", {"correcttime", "--address", "1,2", "--no", "--json"}, "true", "5.0"},
    };
    // At the line's top speed, each on a line of its own, side by side: the fields are the
    // point, not the pace.
    std::vector<std::future<test::ProgramResult>> runs;
    int com = 10;
    for (const auto& c : cases) {
        StartBus(com, {1, 2}, 115200, {.ageDays = 1});
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--baud", "115200", "--port", "COM" + std::to_string(com++)});
        runs.push_back(CliWithClock(c.clock, args));
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const Case& c = cases[i];
        const auto r = runs[i].get();
        ASSERT_EQ(r.exitCode, 0) << c.args[0] << r.err;
        // A list's entries carry the fields each.
        const std::string key = c.args[1] == "--address" ? "1." : "";
        const auto json = test::JsonLeaves(r.out);
        ASSERT_TRUE(json) << r.out;
        EXPECT_EQ(Leaf(*json, key + "host_synchronised"), c.synchronised) << c.args[0] << r.out;
        EXPECT_EQ(Leaf(*json, key + "host_error_ms"), c.errorMs) << c.args[0] << r.out;
    }
}

TEST_F(HostClockCliTest, ClockShowsTheComputerClockBesideTheOffset) {
    struct Case {
        const char* clock;
        const char* line;
    } const cases[] = {
        {"synchronised", "computer clock    synchronised, estimated error ±5 ms\n"},
        {"unbounded", "computer clock    synchronised\n"},
        {"unsynchronised",
         "computer clock    NOT synchronised: no time service keeps this clock\n"},
    };
    std::vector<std::future<test::ProgramResult>> runs;
    int com = 10;
    for (const auto& c : cases) {
        StartInstrument(com);
        runs.push_back(
            CliWithClock(c.clock, {"clock", "--quick", "--port", "COM" + std::to_string(com++)}));
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const auto r = runs[i].get();
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find(cases[i].line), std::string::npos) << r.out;
    }
}

// The code and the clock setting after a calibration are written from the computer's clock as
// much as settime's word: from a clock nothing keeps, only with --unsynced-ok. A report alone
// still runs, with the warning.
TEST_F(HostClockCliTest, CodesAreWrittenFromADoubtfulClockOnlyWithUnsyncedOk) {
    struct Case {
        const char* clock;
        std::vector<std::string> args;
        int exitCode;
        bool warned;
        bool written;
    } const cases[] = {
        {"synchronised", {"correcttime", "--yes"}, 0, false, true},
        {"unsynchronised", {"correcttime", "--yes"}, 1, true, false},
        {"unsynchronised", {"correcttime", "--no"}, 0, true, false},
        {"unsynchronised", {"correcttime", "--yes", "--unsynced-ok"}, 0, true, true},
        {"error:250", {"correcttime", "--yes"}, 1, true, false},
        {"unsynchronised", {"calibrate", "--yes"}, 1, true, false},
    };
    for (const auto& c : cases) {
        auto& sim = StartInstrument(6, {.driftPpm = 40, .ageDays = 1});
        const HostClockNamed named(c.clock);
        const auto r = Cli(c.args);
        const std::string what = std::string(c.clock);
        EXPECT_EQ(r.exitCode, c.exitCode) << what << r.err;
        EXPECT_EQ(r.err.find("warning: this computer's clock is") != std::string::npos, c.warned)
            << what << r.err;
        bool written = false;
        for (const auto& frame : sim.ReceivedFrames()) written = written || frame[1] == 0x10;
        EXPECT_EQ(written, c.written) << what << r.err;
        if (c.exitCode == 1) {
            EXPECT_NE(r.err.find("nothing written; synchronise this computer's clock first"),
                      std::string::npos)
                << r.err;
            // Refused before the line is touched.
            EXPECT_TRUE(sim.ReceivedFrames().empty()) << what;
        }
        TearDown();
        SetUp();
    }
}

}  // namespace
}  // namespace ks
