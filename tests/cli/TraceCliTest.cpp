/*
 * Runs whole commands with --trace and requires their trace to list the same frames, in the same
 * order, as the simulated instrument's own log. The instrument logs to a temporary file, which is
 * read back only after the simulator has stopped. Both texts then pass through one filter that
 * keeps direction and bytes, so differing time stamps do not matter.
 */
#include <cstdio>
#include <regex>
#include <sstream>

#include "CliFixture.h"

namespace ks {
namespace {

using test::CliFixture;

// A simulated instrument whose frame log the test reads.
class TraceCliTest : public CliFixture {
  protected:
    // The log is closed after the base teardown because the servers in sims_ were given the same
    // FILE pointer. Resetting it to null matters since the test calls TearDown itself and
    // GoogleTest calls it once more.
    void TearDown() override {
        CliFixture::TearDown();
        if (log_ != nullptr) std::fclose(log_);
        log_ = nullptr;
    }

    sim::SimServer& StartLoggingInstrument() {
        log_ = std::tmpfile();
        sim::ServerOptions options;
        options.instrument = {.driftPpm = 21.7, .correctionRegister = 34, .ageDays = 10};
        options.baud = 115200;
        options.log = log_;
        sims_.push_back(std::make_unique<sim::SimServer>(options));
        EXPECT_TRUE(sims_.back()->Start());
        EXPECT_EQ(sims_.back()->LinkAs(6), sim::LinkResult::Linked);
        return *sims_.back();
    }

    // The instrument's log once it has stopped: nothing more can come.
    std::string StoppedLog(sim::SimServer& sim) const {
        sim.Stop();
        // The stream was last written to, and C requires a repositioning before it may be read.
        std::rewind(log_);
        std::string text;
        char chunk[4096];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, log_)) > 0;)
            text.append(chunk, n);
        return text;
    }

    std::FILE* log_ = nullptr;
};

// The frame lines of a log or a trace, without their time stamps.
std::vector<std::string> Frames(const std::string& text) {
    // Lines that are not frames, such as the trace's "COM6 is" line, do not match and are dropped.
    // "12:00:00.123 -> 01 10" becomes "-> 01 10".
    static const std::regex frame(R"(\d\d:\d\d:\d\d\.\d{3} ((<-|->)( [0-9A-F]{2})+))");
    std::vector<std::string> frames;
    std::istringstream in(text);
    std::smatch m;
    for (std::string line; std::getline(in, line);) {
        if (std::regex_match(line, m, frame)) frames.push_back(m[1]);
    }
    return frames;
}

TEST_F(TraceCliTest, EveryCommandsTraceReadsAsTheInstrumentsLog) {
    const std::vector<std::vector<std::string>> commands = {
        {"settime", "--yes", "--no-align"},
        {"clock", "--quick"},
        {"correcttime", "--no"},
        {"adc", "--passes", "2", "--cut", "on"},
    };
    for (auto args : commands) {
        auto& sim = StartLoggingInstrument();
        args.insert(args.end(), {"--port", "COM6", "--baud", "115200", "--trace"});
        const auto r = Cli(args);
        EXPECT_EQ(r.exitCode, 0) << args[0] << '\n' << r.err;
        const std::vector<std::string> log = Frames(StoppedLog(sim));
        // Two empty lists would compare equal below, so the log must hold something.
        EXPECT_FALSE(log.empty()) << args[0];
        EXPECT_EQ(Frames(r.err), log) << args[0] << '\n' << r.err;
        EXPECT_TRUE(std::regex_search(
            r.err, std::regex("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} COM6 is " + os::PortsFolder() +
                              R"(/COM6 \(/dev/pts/\d+\), 115200 bit/s, 8N2, address 1\n)")))
            << r.err;
        TearDown();
        SetUp();
    }
}

}  // namespace
}  // namespace ks
