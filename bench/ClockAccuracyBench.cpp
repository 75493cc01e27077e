// How well the instrument's clock is set and read, judged by the simulated instrument at 9600
// bit/s: the error a SetTime leaves (the instrument's clock minus the computer's at the moment
// the clock write lands), aligned to the second and written at once, beside the limits; and
// how far `ks7342 clock`'s reading lands from a known offset.
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "RecordingHost.h"
#include "SimServer.h"
#include "commands/ClockReadCommand.h"
#include "commands/SetTimeCommand.h"
#include "line/Link.h"

namespace ks {
namespace {

constexpr int Com = 6;
constexpr std::int32_t Baud = 9600;
constexpr int Runs = 20;
constexpr double AlignedMedianLimitMs = 5;
constexpr double AlignedMaxLimitMs = 20;
constexpr double ClockReadLimitMs = 15;

// A simulated instrument behind COM6 in a configuration folder of the benchmark's own.
class Instrument {
  public:
    explicit Instrument(double clockOffsetMs) {
        char pattern[] = "/tmp/ks-clock-bench-XXXXXX";
        home_ = mkdtemp(pattern);
        setenv("XDG_CONFIG_HOME", home_.c_str(), 1);
        sim::ServerOptions options;
        options.baud = Baud;
        options.instrument.clockOffsetMs = clockOffsetMs;
        sim_ = std::make_unique<sim::SimServer>(options);
        ok_ = sim_->Start() && sim_->LinkAs(Com) == sim::LinkResult::Linked;
    }
    ~Instrument() {
        sim_->Stop();
        std::filesystem::remove_all(home_);
    }
    bool Ok() const { return ok_; }
    sim::SimServer& Sim() { return *sim_; }

  private:
    std::string home_;
    std::unique_ptr<sim::SimServer> sim_;
    bool ok_ = false;
};

test::RecordingHost HostOnCom6() {
    test::RecordingHost host;
    host.portIndex = Com - 1;
    host.baud = Baud;
    return host;
}

struct Spread {
    double min = 0, median = 0, max = 0;
};

Spread SpreadOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {values.front(), median, values.back()};
}

// The errors SetTime leaves, one per run.
std::vector<double> SetTimeErrors(Instrument& instrument, bool align) {
    std::vector<double> errors;
    Link link;
    for (int run = 0; run < Runs; ++run) {
        test::RecordingHost host = HostOnCom6();
        if (!RunSetTime(link, host, SetTimeOptions{.alignToSecond = align}).completed) continue;
        const auto error = instrument.Sim().WithInstrument(
            [](sim::Instrument& i) { return i.LastClockWrite()->ErrorMs(); });
        if (error) errors.push_back(*error);
        // Unaligned writes would otherwise share one phase of the second.
        if (!align) host.Pause(std::chrono::microseconds(37'000 * (run + 1)));
    }
    return errors;
}

bool ReportSetTime() {
    Instrument instrument(0);
    if (!instrument.Ok()) return false;
    const std::vector<double> aligned = SetTimeErrors(instrument, true);
    const std::vector<double> unaligned = SetTimeErrors(instrument, false);
    if (aligned.size() != Runs || unaligned.size() != Runs) return false;
    const Spread a = SpreadOf(aligned);
    const Spread u = SpreadOf(unaligned);
    std::printf("SetTime at %d bit/s, %d runs: error the instrument is left with, ms\n", Baud,
                Runs);
    std::printf("  %-10s %9s %9s %9s\n", "", "min", "median", "max");
    std::printf("  %-10s %9.1f %9.1f %9.1f\n", "aligned", a.min, a.median, a.max);
    std::printf("  %-10s %9.1f %9.1f %9.1f\n", "unaligned", u.min, u.median, u.max);
    const double worst = std::max(std::fabs(a.min), std::fabs(a.max));
    std::printf("  aligned |median| %.1f ms = %.2f of its limit %.0f ms\n", std::fabs(a.median),
                std::fabs(a.median) / AlignedMedianLimitMs, AlignedMedianLimitMs);
    std::printf("  aligned |max| %.1f ms = %.2f of its limit %.0f ms\n", worst,
                worst / AlignedMaxLimitMs, AlignedMaxLimitMs);
    std::printf("  unaligned |median| / aligned |median| = %.0f\n",
                std::fabs(u.median) / std::max(std::fabs(a.median), 0.1));
    return std::fabs(a.median) <= AlignedMedianLimitMs && worst <= AlignedMaxLimitMs;
}

bool ReportClockRead() {
    bool ok = true;
    std::printf("ks7342 clock at %d bit/s: offset read against the offset set, ms\n", Baud);
    for (const double offset : {2345.0, -750.0}) {
        Instrument instrument(offset);
        test::RecordingHost host = HostOnCom6();
        Link link;
        const ClockReadOutcome outcome =
            instrument.Ok() ? RunClockRead(link, host) : ClockReadOutcome{};
        if (!outcome.read) return false;
        const double error = outcome.reading.offsetMs - offset;
        std::printf(
            "  set %+8.1f  read %+8.1f \u00b1 %.1f  error %+5.1f = %.2f of its limit %.0f\n",
            offset, outcome.reading.offsetMs, outcome.reading.uncertaintyMs, error,
            std::fabs(error) / ClockReadLimitMs, ClockReadLimitMs);
        ok = ok && std::fabs(error) <= ClockReadLimitMs;
    }
    return ok;
}

}  // namespace
}  // namespace ks

int main() {
    const bool setTime = ks::ReportSetTime();
    const bool clockRead = ks::ReportClockRead();
    std::printf("%s\n", setTime && clockRead ? "within the limits" : "OUTSIDE THE LIMITS");
    return setTime && clockRead ? 0 : 1;
}
