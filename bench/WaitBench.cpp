// What waiting costs: the wake-ups of one exchange that gets no reply and the CPU it uses, beside
// libmodbus waiting out the same silence in the same run; and the CPU the channel poll uses on a
// silent line per second waited. All over a real pseudo-terminal with the simulated instrument
// behind it, silent.
#include <modbus.h>
#include <stdlib.h>
#include <time.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "SimServer.h"
#include "commands/ChannelPoll.h"
#include "instrument/RegisterMap.h"
#include "line/AbortEvent.h"
#include "line/Link.h"
#include "line/PortTable.h"
#include "modbus/ModbusExchange.h"

namespace ks {
namespace {

constexpr int Com = 6;
constexpr std::int32_t Baud = 9600;
constexpr int WakeUpLimit = 3;
constexpr double PollCpuLimitMsPerSecond = 2.0;
// The figures before the wait blocked once, as measured then.
constexpr int WakeUpsBefore = 138;
constexpr int PollWakeUpsPerPassBefore = 660;

double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double WallMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Counts the waits of the link: each is one wake-up of the waiting thread.
class CountingWait final : public LineWait {
  public:
    os::WaitOutcome WaitForInput(Transport& port, os::EventHandle abort,
                                 std::chrono::milliseconds timeout) override {
        ++count;
        return port.WaitReadable(timeout, abort);
    }
    int count = 0;
};

// A silent simulated instrument behind COM6, in a configuration folder of the benchmark's own.
class SilentInstrument {
  public:
    SilentInstrument() {
        char pattern[] = "/tmp/ks-wait-bench-XXXXXX";
        home_ = mkdtemp(pattern);
        setenv("XDG_CONFIG_HOME", home_.c_str(), 1);
        sim::ServerOptions options;
        options.baud = Baud;
        sim_ = std::make_unique<sim::SimServer>(options);
        ok_ = sim_->Start() && sim_->LinkAs(Com) == sim::LinkResult::Linked;
        sim_->SetSilent(true);
    }
    ~SilentInstrument() {
        sim_->Stop();
        std::filesystem::remove_all(home_);
    }
    bool Ok() const { return ok_; }
    std::string Path() const { return sim_->SlavePath(); }

  private:
    std::string home_;
    std::unique_ptr<sim::SimServer> sim_;
    bool ok_ = false;
};

struct Cost {
    double cpuMs = 0;
    double wallMs = 0;
};

// A link on COM6 whose waits are counted, as a command would have it.
bool OpenCountedLink(Link& link, CountingWait& wait) {
    link.SetWait(&wait);
    return link.OpenPort(Com - 1, Baud);
}

Cost OurNoReplyExchange(int& wakeUps) {
    Link link;
    CountingWait wait;
    if (!OpenCountedLink(link, wait)) return {};
    AbortEventScope abortEvent(link);
    const double cpu = ThreadCpuMs();
    const double wall = WallMs();
    ReadHoldingRegisters(link, 1, reg::Clock, reg::ClockWithCode);
    const Cost cost{ThreadCpuMs() - cpu, WallMs() - wall};
    wakeUps = wait.count;
    return cost;
}

Cost LibmodbusNoReply(const std::string& path) {
    modbus_t* ctx = modbus_new_rtu(path.c_str(), Baud, 'N', 8, 2);
    if (ctx == nullptr) return {};
    modbus_set_slave(ctx, 1);
    modbus_set_response_timeout(ctx, 1, 728'000);
    Cost cost;
    if (modbus_connect(ctx) == 0) {
        std::uint16_t registers[3];
        const double cpu = ThreadCpuMs();
        const double wall = WallMs();
        modbus_read_registers(ctx, 0x0EE0, 3, registers);
        cost = {ThreadCpuMs() - cpu, WallMs() - wall};
        modbus_close(ctx);
    }
    modbus_free(ctx);
    return cost;
}

// Polls on the silent line until two channel reads have waited out their deadlines.
class TwoFailedPasses final : public ChannelPollView {
  public:
    explicit TwoFailedPasses(Link& link) : link_(link) {}
    void ClearReadings() override {}
    void ChannelRead(int, const ChannelReading&) override {}
    void SetCellColour(CellColour) override {}
    void SetGridVisible(bool) override {}
    void SetBufLen(std::int32_t) override {}
    int BufferSizeValue() override { return MaxBufSize; }
    void SetBufferSizeValue(int) override {}
    int SelectedStatistic() override { return StatisticCurrent; }
    bool CutEnabled() override { return false; }
    void ProcessMessages() override {}
    void PassEnded() override {
        if (++passes == 2) link_.Abort();
    }
    int passes = 0;

  private:
    Link& link_;
};

Cost SilentPoll(int& wakeUps) {
    Link link;
    CountingWait wait;
    if (!OpenCountedLink(link, wait)) return {};
    AbortEventScope abortEvent(link);
    ChannelPollState state;
    TwoFailedPasses view(link);
    const double cpu = ThreadCpuMs();
    const double wall = WallMs();
    RunChannelPoll(link, state, 1, view);
    const Cost cost{ThreadCpuMs() - cpu, WallMs() - wall};
    wakeUps = wait.count;
    return cost;
}

}  // namespace
}  // namespace ks

int main() {
    using namespace ks;
    SilentInstrument instrument;
    if (!instrument.Ok()) {
        std::printf("no simulated instrument\n");
        return 1;
    }
    int wakeUps = 0;
    const Cost ours = OurNoReplyExchange(wakeUps);
    const Cost peer = LibmodbusNoReply(instrument.Path());
    std::printf("One exchange with no reply at %d bit/s (deadline 1728 ms):\n", Baud);
    std::printf("  wake-ups %d, limit %d (%.2f of it; before: %d)\n", wakeUps, WakeUpLimit,
                static_cast<double>(wakeUps) / WakeUpLimit, WakeUpsBefore);
    std::printf("  CPU %.3f ms over %.0f ms; libmodbus %.3f ms over %.0f ms: %.2f of libmodbus\n",
                ours.cpuMs, ours.wallMs, peer.cpuMs, peer.wallMs,
                peer.cpuMs > 0 ? ours.cpuMs / peer.cpuMs : 0.0);

    int pollWakeUps = 0;
    const Cost poll = SilentPoll(pollWakeUps);
    const double perSecond = poll.wallMs > 0 ? poll.cpuMs / (poll.wallMs / 1000.0) : 0.0;
    std::printf("The channel poll on a silent line, two passes:\n");
    std::printf("  CPU %.3f ms over %.0f ms = %.3f ms per second waited, limit %.1f (%.2f of it)\n",
                poll.cpuMs, poll.wallMs, perSecond, PollCpuLimitMsPerSecond,
                perSecond / PollCpuLimitMsPerSecond);
    std::printf("  wake-ups %d per pass (before: %d)\n", pollWakeUps / 2, PollWakeUpsPerPassBefore);

    const bool within = wakeUps <= WakeUpLimit && perSecond <= PollCpuLimitMsPerSecond;
    std::printf("%s\n", within ? "within the limits" : "OUTSIDE THE LIMITS");
    return within ? 0 : 1;
}
