// How well the instrument's clock is set and read, judged by the simulated instrument: the error
// a SetTime leaves at 9600 bit/s (the instrument's clock minus the computer's at the moment the
// clock write lands), aligned to the second and written at once, beside the limits; and how far
// `ks7342 clock`'s reading lands from known offsets at 2400, 9600 and 115200 bit/s, converging
// and quick, with the uncertainty it states and the time it takes, beside the limits; and from
// that uncertainty, how long a calibration of the clock's rate takes; the error SetTime leaves
// through ser2net's raw TCP port when told another speed than the line's, and with stray bytes
// on the line around its moment.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "RecordingHost.h"
#include "Ser2net.h"
#include "SimServer.h"
#include "commands/ClockReadCommand.h"
#include "commands/SetTimeCommand.h"
#include "line/Link.h"
#include "time/WallTime.h"

namespace ks {
namespace {

constexpr int Com = 6;
constexpr std::int32_t Baud = 9600;
constexpr int Runs = 20;
constexpr double AlignedMedianLimitMs = 5;
constexpr double AlignedMaxLimitMs = 20;
// The converging read at 9600 bit/s: every error, the median stated uncertainty, the time.
constexpr double ConvergingErrorLimitMs = 2;
constexpr double ConvergingUncertaintyLimitMs = 1.5;
constexpr double ConvergingSecondsLimit = 8;
// At 115200 bit/s: every error.
constexpr double FastErrorLimitMs = 1;
constexpr std::int32_t ReadSpeeds[] = {2400, 9600, 115200};
// Readings a minute apart for a calibration; the rate to be pinned to.
constexpr double CalibrationEverySeconds = 60;
constexpr double CalibrationTargetPpm = 0.5;
// A read of the clock word alone places the offset within its whole second.
constexpr double WholeSecondUncertaintyMs = 500;

// A simulated instrument behind COMn at `baud`, in the configuration folder the benchmark made.
class Instrument {
  public:
    Instrument(double clockOffsetMs, std::int32_t baud = Baud, int com = Com) {
        sim::ServerOptions options;
        options.baud = baud;
        options.instrument.clockOffsetMs = clockOffsetMs;
        sim_ = std::make_unique<sim::SimServer>(options);
        ok_ = sim_->Start() && sim_->LinkAs(com) == sim::LinkResult::Linked;
    }
    ~Instrument() { sim_->Stop(); }
    bool Ok() const { return ok_; }
    sim::SimServer& Sim() { return *sim_; }

  private:
    std::unique_ptr<sim::SimServer> sim_;
    bool ok_ = false;
};

test::RecordingHost HostOn(int com = Com, std::int32_t baud = Baud) {
    test::RecordingHost host;
    host.portIndex = com - 1;
    host.baud = baud;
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

double WorstOf(const Spread& s) {
    return std::max(std::fabs(s.min), std::fabs(s.max));
}

// The errors SetTime leaves, one per run.
std::vector<double> SetTimeErrors(Instrument& instrument, bool align) {
    std::vector<double> errors;
    Link link;
    for (int run = 0; run < Runs; ++run) {
        test::RecordingHost host = HostOn();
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

// Through ser2net's raw TCP port, whose line runs at 9600 bit/s whatever the tool is told: the
// error SetTime leaves when told 9600 and when told 2400 (the window's default), beside each
// other. The tool measures the line's speed, so both stay within the aligned write's limits.
constexpr int RawLineCom = 3;
constexpr int RawLineRuns = 10;

std::vector<double> RawLineSetTimeErrors(Instrument& instrument, const test::Ser2net& server,
                                         std::int32_t baud) {
    std::vector<double> errors;
    Link link;
    for (int run = 0; run < RawLineRuns; ++run) {
        server.AwaitDeviceFree();
        test::RecordingHost host = HostOn(RawLineCom, baud);
        if (!RunSetTime(link, host).completed) continue;
        const auto error = instrument.Sim().WithInstrument(
            [](sim::Instrument& i) { return i.LastClockWrite()->ErrorMs(); });
        if (error) errors.push_back(*error);
    }
    return errors;
}

bool ReportRawLineAtAnotherSpeed(const std::string& home) {
    Instrument instrument(0, Baud, 9);
    if (!instrument.Ok()) return false;
    const test::Ser2net server(home, instrument.Sim().SlavePath(), Baud);
    if (!server.Started()) {
        std::printf("SetTime through ser2net: ser2net did not start\n");
        return false;
    }
    const std::filesystem::path entry = std::filesystem::path(home) / "Norvik" / "Kadrix7342" /
                                        "ports" / ("COM" + std::to_string(RawLineCom));
    std::filesystem::create_directories(entry.parent_path());
    std::ofstream(entry) << server.Raw() << '\n';
    const std::vector<double> right = RawLineSetTimeErrors(instrument, server, Baud);
    const std::vector<double> other = RawLineSetTimeErrors(instrument, server, 2400);
    if (right.size() != RawLineRuns || other.size() != RawLineRuns) return false;
    const Spread r = SpreadOf(right);
    const Spread o = SpreadOf(other);
    std::printf("SetTime through ser2net's raw TCP port, line at %d bit/s, %d runs: error, ms\n",
                Baud, RawLineRuns);
    std::printf("  %-14s %9s %9s %9s\n", "", "min", "median", "max");
    std::printf("  %-14s %9.1f %9.1f %9.1f\n", "--baud 9600", r.min, r.median, r.max);
    std::printf("  %-14s %9.1f %9.1f %9.1f\n", "--baud 2400", o.min, o.median, o.max);
    const double worst = std::max(std::fabs(o.min), std::fabs(o.max));
    std::printf("  --baud 2400 |median| %.1f ms = %.2f of its limit %.0f ms\n", std::fabs(o.median),
                std::fabs(o.median) / AlignedMedianLimitMs, AlignedMedianLimitMs);
    std::printf("  --baud 2400 |max| %.1f ms = %.2f of its limit %.0f ms; %.2f of --baud 9600's\n",
                worst, worst / AlignedMaxLimitMs, AlignedMaxLimitMs,
                worst / std::max(std::max(std::fabs(r.min), std::fabs(r.max)), 0.1));
    return std::fabs(o.median) <= AlignedMedianLimitMs && worst <= AlignedMaxLimitMs;
}

// Stray bytes toward the computer around each second of its clock, where the aligned write has
// its moment: SetTime at 9600 bit/s on a quiet line and with stray bytes, aligned. A write the
// bytes would hold past its moment goes to the next second, and one that cannot keep its moment
// fails as line-busy: never set late, never said set when it failed.
constexpr int StrayLineCom = 11;
constexpr int StrayRuns = 8;

struct StrayCase {
    const char* what;
    sim::StrayWindow window;
};

struct StrayFigures {
    std::vector<double> errors;  // of the runs reported set
    int failed = 0;              // reported failed
    int writtenThoughFailed = 0;
    int setLate = 0;  // reported set, beyond the aligned write's worst limit
    double seconds = 0;
};

StrayFigures StraySetTimes(const sim::StrayWindow& window) {
    StrayFigures figures;
    sim::ServerOptions options;
    options.baud = Baud;
    options.stray = window;
    sim::SimServer sim(options);
    if (!sim.Start() || sim.LinkAs(StrayLineCom) != sim::LinkResult::Linked) {
        figures.failed = StrayRuns;
        return figures;
    }
    Link link;
    const auto lastWrite = [&sim] {
        return sim.WithInstrument([](sim::Instrument& i) { return i.LastClockWrite(); });
    };
    const auto start = std::chrono::steady_clock::now();
    for (int run = 0; run < StrayRuns; ++run) {
        const auto before = lastWrite();
        test::RecordingHost host = HostOn(StrayLineCom);
        const bool set = RunSetTime(link, host).completed;
        const auto after = lastWrite();
        const bool written = after && (!before || after->arrival != before->arrival);
        const std::optional<double> error = written ? after->ErrorMs() : std::nullopt;
        if (!set) {
            ++figures.failed;
            if (written) ++figures.writtenThoughFailed;
            continue;
        }
        if (error) {
            figures.errors.push_back(*error);
            if (std::fabs(*error) > AlignedMaxLimitMs) ++figures.setLate;
        }
    }
    figures.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / StrayRuns;
    sim.Stop();
    return figures;
}

bool ReportStrayBytes() {
    using std::chrono::milliseconds;
    const StrayCase cases[] = {
        {"quiet line", {}},
        {"-150..300 ms, every second", {milliseconds{-150}, milliseconds{300}, 1}},
        {"-150..300 ms, every 2nd s", {milliseconds{-150}, milliseconds{300}, 2}},
        {"-30..10 ms, every 3rd s", {milliseconds{-30}, milliseconds{10}, 3}},
    };
    std::printf(
        "\nSetTime, aligned, at %d bit/s with stray bytes toward the computer around each second "
        "of its clock, %d runs each: error of the runs reported set, ms\n",
        Baud, StrayRuns);
    std::printf("  %-28s %7s %7s %7s   %4s %6s %8s %5s %6s\n", "stray bytes", "min", "median",
                "max", "set", "failed", "written*", "late", "s/run");
    bool ok = true;
    double quietWorst = 0;
    for (const StrayCase& c : cases) {
        const StrayFigures f = StraySetTimes(c.window);
        const int set = static_cast<int>(f.errors.size());
        if (set > 0) {
            const Spread e = SpreadOf(f.errors);
            std::printf("  %-28s %7.1f %7.1f %7.1f   %4d %6d %8d %5d %6.1f\n", c.what, e.min,
                        e.median, e.max, set, f.failed, f.writtenThoughFailed, f.setLate,
                        f.seconds);
            if (!c.window.On()) quietWorst = WorstOf(e);
            if (c.window.On()) {
                std::printf("  %-28s |max| %.1f ms = %.2f of the quiet line's, %.2f of the limit\n",
                            "", WorstOf(e), WorstOf(e) / std::max(quietWorst, 0.1),
                            WorstOf(e) / AlignedMaxLimitMs);
            }
        } else {
            std::printf("  %-28s %7s %7s %7s   %4d %6d %8d %5d %6.1f\n", c.what, "-", "-", "-", set,
                        f.failed, f.writtenThoughFailed, f.setLate, f.seconds);
        }
        // Never late, never said failed when the clock was written, and a quiet line always set.
        ok = ok && f.setLate == 0 && f.writtenThoughFailed == 0 && (c.window.On() || f.failed == 0);
    }
    std::printf("  * written though reported failed\n");
    return ok;
}

struct ReadFigures {
    std::vector<double> errors;
    std::vector<double> uncertainties;
    std::vector<double> seconds;
    bool failed = false;
};

// Reads `Runs` known offsets, fractions of a millisecond included, each set on the simulated
// clock just before its read.
ReadFigures ReadKnownOffsets(Instrument& instrument, int com, std::int32_t baud,
                             const ClockReadOptions& options) {
    ReadFigures figures;
    Link link;
    for (int run = 0; run < Runs; ++run) {
        const double offset = -4'321.0 + 437.123 * run;
        instrument.Sim().WithInstrument([&](sim::Instrument& i) {
            i.SetClockTime(LocalDateTimeNow() + offset / 86'400'000.0);
        });
        test::RecordingHost host = HostOn(com, baud);
        const ClockReadOutcome outcome = RunClockRead(link, host, options);
        if (!outcome.read) {
            figures.failed = true;
            return figures;
        }
        figures.errors.push_back(outcome.reading.offsetMs - offset);
        figures.uncertainties.push_back(outcome.reading.uncertaintyMs);
        figures.seconds.push_back(outcome.reading.seconds);
    }
    return figures;
}

struct SpeedFigures {
    std::int32_t baud = 0;
    ReadFigures converging;
    ReadFigures quick;
};

// The readings a minute apart that pin a rate to the target, for readings to `uncertaintyMs`:
// the slope of N equally spaced readings is known to u / sqrt(spacing^2 N (N^2 - 1) / 12).
double CalibrationMinutes(double uncertaintyMs) {
    for (double n = 2;; ++n) {
        const double spread = CalibrationEverySeconds * std::sqrt(n * (n * n - 1) / 12);
        if (1000 * uncertaintyMs / spread <= CalibrationTargetPpm) {
            return (n - 1) * CalibrationEverySeconds / 60;
        }
    }
}

void PrintRow(const char* mode, const ReadFigures& f) {
    const Spread e = SpreadOf(f.errors);
    const Spread u = SpreadOf(f.uncertainties);
    const Spread t = SpreadOf(f.seconds);
    std::printf("  %-10s %7.2f %7.2f %7.2f   %7.2f %7.2f   %6.1f %6.1f\n", mode, e.min, e.median,
                e.max, u.median, u.max, t.median, t.max);
}

bool ReportClockRead() {
    // One simulated instrument per speed, each on its own COM name, read at the same time: the
    // reads spend their time waiting for the second to come round, so three at once keep the
    // run within a few minutes without crowding each other.
    std::vector<SpeedFigures> speeds;
    for (const std::int32_t baud : ReadSpeeds) speeds.push_back({baud, {}, {}});
    std::vector<std::thread> readers;
    for (std::size_t n = 0; n < speeds.size(); ++n) {
        readers.emplace_back([&speed = speeds[n], n] {
            const int com = Com + static_cast<int>(n);
            Instrument instrument(0, speed.baud, com);
            if (!instrument.Ok()) {
                speed.converging.failed = speed.quick.failed = true;
                return;
            }
            speed.converging = ReadKnownOffsets(instrument, com, speed.baud, {});
            speed.quick = ReadKnownOffsets(instrument, com, speed.baud, {.quick = true});
        });
    }
    for (std::thread& t : readers) t.join();

    bool ok = true;
    std::printf(
        "\nks7342 clock, %d known offsets per speed (the simulator on a pseudo-terminal, "
        "the three speeds at once)\n",
        Runs);
    std::printf("  %-10s %23s   %15s   %13s\n", "", "error, ms", "stated +-, ms", "seconds");
    std::printf("  %-10s %7s %7s %7s   %7s %7s   %6s %6s\n", "", "min", "median", "max", "median",
                "max", "median", "max");
    double uncertainty9600 = 0;
    double quickUncertainty9600 = 0;
    for (const SpeedFigures& s : speeds) {
        if (s.converging.failed || s.quick.failed) {
            std::printf("  %d bit/s: a read failed\n", s.baud);
            ok = false;
            continue;
        }
        std::printf("%d bit/s\n", s.baud);
        PrintRow("converging", s.converging);
        PrintRow("quick", s.quick);
        const Spread e = SpreadOf(s.converging.errors);
        const Spread u = SpreadOf(s.converging.uncertainties);
        const Spread t = SpreadOf(s.converging.seconds);
        // Every error within what the read stated, converging or quick.
        int outside = 0;
        for (const ReadFigures* f : {&s.converging, &s.quick}) {
            for (std::size_t i = 0; i < f->errors.size(); ++i) {
                if (std::fabs(f->errors[i]) > f->uncertainties[i] + 0.01) ++outside;
            }
        }
        std::printf("  errors beyond the uncertainty stated: %d of %d\n", outside, 2 * Runs);
        ok = ok && outside == 0;
        if (s.baud == 9600) {
            uncertainty9600 = u.median;
            quickUncertainty9600 = SpreadOf(s.quick.uncertainties).median;
            std::printf("  converging |error| max %.2f ms = %.2f of its limit %.0f ms\n",
                        WorstOf(e), WorstOf(e) / ConvergingErrorLimitMs, ConvergingErrorLimitMs);
            std::printf("  converging stated +- median %.2f ms = %.2f of its limit %.1f ms\n",
                        u.median, u.median / ConvergingUncertaintyLimitMs,
                        ConvergingUncertaintyLimitMs);
            std::printf("  converging seconds max %.1f s = %.2f of its limit %.0f s\n", t.max,
                        t.max / ConvergingSecondsLimit, ConvergingSecondsLimit);
            std::printf("  quick stated +- median / converging = %.0f\n",
                        quickUncertainty9600 / std::max(u.median, 0.01));
            ok = ok && WorstOf(e) <= ConvergingErrorLimitMs &&
                 u.median <= ConvergingUncertaintyLimitMs && t.max <= ConvergingSecondsLimit;
        }
        if (s.baud == 115200) {
            std::printf("  converging |error| max %.2f ms = %.2f of its limit %.0f ms\n",
                        WorstOf(e), WorstOf(e) / FastErrorLimitMs, FastErrorLimitMs);
            ok = ok && WorstOf(e) <= FastErrorLimitMs;
        }
    }
    if (uncertainty9600 > 0) {
        const double converging = CalibrationMinutes(uncertainty9600);
        const double quick = CalibrationMinutes(quickUncertainty9600);
        const double wholeSecond = CalibrationMinutes(WholeSecondUncertaintyMs);
        std::printf(
            "\nA calibration that pins the rate to +-%.1f ppm, a reading every %.0f s, "
            "at 9600 bit/s:\n",
            CalibrationTargetPpm, CalibrationEverySeconds);
        std::printf("  converging reads (+-%.2f ms)   %8.0f min\n", uncertainty9600, converging);
        std::printf("  quick reads (+-%.1f ms)        %8.0f min = %.1f x converging\n",
                    quickUncertainty9600, quick, quick / converging);
        std::printf("  whole-second words (+-%.0f ms)  %8.0f min = %.0f x converging\n",
                    WholeSecondUncertaintyMs, wholeSecond, wholeSecond / converging);
    }
    return ok;
}

}  // namespace
}  // namespace ks

// With an argument, only the parts it names: settime, rawline, stray, read.
int main(int argc, char** argv) {
    const std::vector<std::string> parts(argv + 1, argv + argc);
    const auto wanted = [&parts](const char* part) {
        return parts.empty() || std::find(parts.begin(), parts.end(), part) != parts.end();
    };
    char pattern[] = "/tmp/ks-clock-bench-XXXXXX";
    const std::string home = mkdtemp(pattern);
    setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    const bool setTime = !wanted("settime") || ks::ReportSetTime();
    const bool rawLine = !wanted("rawline") || ks::ReportRawLineAtAnotherSpeed(home);
    const bool stray = !wanted("stray") || ks::ReportStrayBytes();
    const bool clockRead = !wanted("read") || ks::ReportClockRead();
    const bool ok = setTime && rawLine && stray && clockRead;
    std::printf("%s\n", ok ? "within the limits" : "OUTSIDE THE LIMITS");
    std::filesystem::remove_all(home);
    return ok ? 0 : 1;
}
