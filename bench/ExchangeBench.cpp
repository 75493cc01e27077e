// One exchange and one SetTime against the simulated instrument at the line's real pace, beside
// the time their bytes need on the wire, and the CPU time spent waiting out a reply deadline.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>

#include "RecordingHost.h"
#include "SimServer.h"
#include "commands/SetTimeCommand.h"
#include "instrument/ClockRegisters.h"
#include "line/Link.h"
#include "line/PortTable.h"
#include "modbus/ModbusExchange.h"

namespace ks {
namespace {

constexpr int Com = 6;

// A simulated instrument behind COM6 in a configuration folder of the benchmark's own.
class Bench {
  public:
    Bench(std::int32_t baud, bool silent) {
        char pattern[] = "/tmp/ks-bench-XXXXXX";
        home_ = mkdtemp(pattern);
        setenv("XDG_CONFIG_HOME", home_.c_str(), 1);
        sim::ServerOptions options;
        options.baud = baud;
        sim_ = std::make_unique<sim::SimServer>(options);
        ok_ = sim_->Start() && sim_->LinkAs(Com) == sim::LinkResult::Linked;
        sim_->SetSilent(silent);
        link.SetBaudRate(baud);
    }
    ~Bench() {
        link.ClosePorts();
        sim_->Stop();
        std::filesystem::remove_all(home_);
    }
    bool Ok() const { return ok_; }
    Link link;

  private:
    std::string home_;
    std::unique_ptr<sim::SimServer> sim_;
    bool ok_ = false;
};

double WireMilliseconds(int bytes, std::int32_t baud) {
    return bytes * 11 * 1000.0 / baud;
}

const ModbusRequest ClockWrite = ClockWriteRequest({0xAD, 0xF7, 0xF4, 0x54});

void BM_Exchange(benchmark::State& state) {
    const auto baud = static_cast<std::int32_t>(state.range(0));
    const bool silent = state.range(1) != 0;
    Bench bench(baud, silent);
    Link& link = bench.link;
    if (!bench.Ok() || !link.OpenPort(Com - 1, baud)) {
        state.SkipWithError("no simulated instrument");
        return;
    }
    for (auto _ : state) {
        link.ClearAbort();
        const StatusCode status = Exchange(link, 1, ClockWrite).status;
        if ((status == StatusOk) == silent) state.SkipWithError("unexpected result");
    }
    // The simulated instrument takes the request and sends its reply at the line's pace.
    state.counters["wire_ms"] = WireMilliseconds(13 + 8, baud);
}

void BM_SetTime(benchmark::State& state) {
    const auto baud = static_cast<std::int32_t>(state.range(0));
    const bool silent = state.range(1) != 0;
    Bench bench(baud, silent);
    if (!bench.Ok()) {
        state.SkipWithError("no simulated instrument");
        return;
    }
    for (auto _ : state) {
        test::RecordingHost host;
        host.portIndex = Com - 1;
        host.baud = baud;
        // The wait for the second's start is no cost of the line: leave it out.
        if (RunSetTime(bench.link, host, SetTimeOptions{.alignToSecond = false}).completed ==
            silent) {
            state.SkipWithError("unexpected result");
        }
    }
    state.counters["wire_ms"] = WireMilliseconds(2 * (13 + 8), baud);
}

// Arguments: line speed, and 1 when no instrument answers.
BENCHMARK(BM_Exchange)
    ->Args({9600, 0})
    ->Args({115200, 0})
    ->Args({9600, 1})
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetTime)
    ->Args({9600, 0})
    ->Args({115200, 0})
    ->Args({9600, 1})
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ks

BENCHMARK_MAIN();
