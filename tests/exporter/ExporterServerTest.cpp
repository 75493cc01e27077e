#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>

#include "ExporterFixture.h"
#include "RunProgram.h"
#include "modbus/ModbusCrc.h"

namespace ks::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Whether promtool, as Prometheus's own tool, takes `body` as an exposition.
void ExpectPromtoolTakes(const std::string& body) {
    if (::access("/usr/bin/promtool", X_OK) != 0) GTEST_SKIP() << "promtool is not installed";
    const ProgramResult r = RunProgram("/usr/bin/promtool", {"check", "metrics"}, body);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err << body;
}

// Counts the opens of one file while it lives, through the kernel's own notice of them.
class OpenWatch {
  public:
    explicit OpenWatch(const std::string& path) : fd_(::inotify_init1(IN_NONBLOCK)) {
        EXPECT_GE(::inotify_add_watch(fd_, path.c_str(), IN_OPEN), 0) << path;
    }
    ~OpenWatch() { ::close(fd_); }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;
    int Opens() const {
        char buffer[4096];
        int opens = 0;
        for (long n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
            for (long at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if ((event->mask & IN_OPEN) != 0) ++opens;
                at += static_cast<long>(sizeof(inotify_event)) + event->len;
            }
        }
        return opens;
    }

  private:
    int fd_;
};

class ExporterServerTest : public ExporterFixture {};

// Against an instrument 2.5 s ahead, a day after its setting: the offset lies within its bound
// of the simulator's own, the answer is one promtool takes, and /metrics counts the probe.
TEST_F(ExporterServerTest, AProbeReadsTheClockAsPrometheusWantsIt) {
    sim::SimServer& sim =
        StartInstrument(5, {.driftPpm = 10, .ageDays = 1, .clockOffsetMs = 2'500}, 115200);
    StartExporter();
    const Answer a = Get("/probe?target=COM5&baud=115200", 5.0);
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(Metric(a.body, "ks7342_probe_success"), 1.0) << a.body;
    EXPECT_EQ(Metric(a.body, "ks7342_probe_failure_status"), 0.0) << a.body;
    const double offset = *Metric(a.body, "ks7342_clock_offset_seconds");
    const double bound = *Metric(a.body, "ks7342_clock_offset_uncertainty_seconds");
    const double known =
        sim.WithInstrument([](sim::Instrument& i) { return *i.ClockOffsetMs(); }) / 1000;
    EXPECT_LE(std::fabs(offset - known), bound + 0.003) << a.body;
    EXPECT_EQ(Metric(a.body, "ks7342_correction_code"), 0.0);
    const double setting = *Metric(a.body, "ks7342_last_setting_timestamp_seconds");
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_NEAR(now - setting, 86'400.0, 5.0);
    // 10 ppm of its own, and the 2.5 s it is ahead gathered over the day: 28.9 ppm more.
    EXPECT_NEAR(*Metric(a.body, "ks7342_drift_ppm"), 10.0 + 2.5 / 86'400.0 * 1e6, 1.0);
    ExpectPromtoolTakes(a.body);

    const Answer own = Get("/metrics");
    EXPECT_NE(own.body.find("ks7342_exporter_probes_total{outcome=\"success\"} 1"),
              std::string::npos)
        << own.body;
    ExpectPromtoolTakes(own.body);
    EXPECT_NE(Get("/").body.find("/probe?target="), std::string::npos);
}

// A target the allow-list refuses is refused before anything is opened: the kernel sees no
// open of it. Odd requests are a 400.
TEST_F(ExporterServerTest, RefusedTargetsAreNeverOpenedAndOddRequestsAre400) {
    const std::string folder = home_.Path() + "/devices";
    fs::create_directories(folder);
    const std::string fifo = folder + "/ttyFIFO";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A FIFO named as a serial device under /dev, where only root may put one.
    const std::string devFifo = "/dev/ttyUSBks7342test" + std::to_string(::getpid());
    const bool root = ::geteuid() == 0 && ::mkfifo(devFifo.c_str(), 0600) == 0;
    StartExporter({folder + "/*"});
    struct Case {
        std::string query;
        int status;
        std::string watched;  // a file no probe may open, or empty
    } cases[] = {
        {"target=" + fifo, 403, fifo},
        {"target=/dev/../etc/passwd", 403, "/etc/passwd"},
        {"target=/dev/null", 403, ""},
        {"target=/dev/watchdog", 403, ""},
        {"target=COM9", 403, ""},
        {"target=tcp://127.0.0.1:1", 403, ""},
        {"target=COM5&address=0", 400, ""},
        {"target=COM5&target=COM6", 400, ""},
        {"address=1", 400, ""},
        {"target=COM5&debug=1", 400, ""},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    if (root) all.push_back({"target=" + devFifo, 403, devFifo});
    for (const Case& c : all) {
        std::optional<OpenWatch> watch;
        if (!c.watched.empty()) watch.emplace(c.watched);
        const Answer a = Get("/probe?" + c.query);
        EXPECT_EQ(a.status, c.status) << c.query << ": " << a.body;
        if (watch) {
            EXPECT_EQ(watch->Opens(), 0) << c.query;
        }
    }
    httplib::Client client("127.0.0.1", Port());
    const auto posted = client.Post("/probe?target=COM5", "", "text/plain");
    ASSERT_TRUE(posted);
    EXPECT_NE(posted->status, 200);
    if (root) fs::remove(devFifo);
}

// An instrument that never answers is a failed probe, answered with 200 well inside the scrape's
// time, with the exchange's status.
TEST_F(ExporterServerTest, ADeadTargetFailsInsideTheScrapeTimeout) {
    sim::SimServer& sim = StartInstrument(5, {}, 115200);
    sim.SetSilent(true);
    StartExporter();
    const Answer a = Get("/probe?target=COM5&baud=115200", 2.0);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(Metric(a.body, "ks7342_probe_success"), 0.0) << a.body;
    EXPECT_EQ(Metric(a.body, "ks7342_probe_failure_status"), -10000.0) << a.body;
    EXPECT_NE(a.body.find("# ks7342 probe failed: "), std::string::npos) << a.body;
    EXPECT_LT(a.seconds, 2.0);
    EXPECT_FALSE(Metric(a.body, "ks7342_clock_offset_seconds").has_value());
    ExpectPromtoolTakes(a.body);
}

// COM5 and the device it links to are one line: probed at once (two instruments on it), they
// take turns, and the instruments hear whole frames only.
TEST_F(ExporterServerTest, TwoNamesOfOneLineTakeTurns) {
    sim::SimServer& sim = StartBus(5, {1, 2}, 115200);
    StartExporter({"/dev/pts/*"});
    auto byName = std::async(std::launch::async,
                             [&] { return Get("/probe?target=COM5&address=1&baud=115200", 5.0); });
    auto byPath = std::async(std::launch::async, [&] {
        return Get("/probe?target=" + sim.SlavePath() + "&address=2&baud=115200", 5.0);
    });
    for (const Answer& a : {byName.get(), byPath.get()}) {
        EXPECT_EQ(Metric(a.body, "ks7342_probe_success"), 1.0) << a.body;
    }
    const auto frames = sim.ReceivedFrames();
    ASSERT_FALSE(frames.empty());
    for (const auto& f : frames) {
        EXPECT_TRUE(f.size() >= 4 && FrameCrcMatches(f.data(), static_cast<int>(f.size())));
    }
}

// Eight probes of one line at once (eight instruments on it) all succeed in turn, while a probe
// of another line is answered as soon as its own instrument has: the HTTP server's threads are
// not held by a line's queue.
TEST_F(ExporterServerTest, RealPaceEightProbesOfOneLineAndAnotherLineBeside) {
    StartBus(5, {1, 2, 3, 4, 5, 6, 7, 8}, 115200);
    StartInstrument(6, {}, 115200);
    StartExporter();
    std::vector<std::future<Answer>> busy;
    for (int address = 1; address <= 8; ++address) {
        busy.push_back(std::async(std::launch::async, [this, address] {
            // Under the converging read's need: the quick read, a second or so each.
            return Get("/probe?target=COM5&baud=115200&address=" + std::to_string(address), 11.0);
        }));
    }
    std::this_thread::sleep_for(200ms);
    const Answer beside = Get("/probe?target=COM6&baud=115200", 5.0);
    EXPECT_EQ(Metric(beside.body, "ks7342_probe_success"), 1.0) << beside.body;
    EXPECT_LT(beside.seconds, 2.5);
    double longest = 0;
    for (auto& f : busy) {
        const Answer a = f.get();
        EXPECT_EQ(Metric(a.body, "ks7342_probe_success"), 1.0) << a.seconds << " s\n" << a.body;
        longest = std::max(longest, a.seconds);
    }
    // In turn, not at once: the last waited for the others.
    EXPECT_GT(longest, 2 * beside.seconds);
}

// The scrape's time chooses the read: under the converging read's need the quick one, within
// its time; with room, the converging read, to a millisecond.
TEST_F(ExporterServerTest, RealPaceQuickOrConvergingByTheScrapeTimeout) {
    StartInstrument(5, {.clockOffsetMs = 300}, 9600);
    StartExporter();
    const Answer quick = Get("/probe?target=COM5&baud=9600", 4.0);
    EXPECT_EQ(Metric(quick.body, "ks7342_probe_success"), 1.0) << quick.body;
    EXPECT_LT(quick.seconds, 4.0);
    EXPECT_GT(*Metric(quick.body, "ks7342_clock_offset_uncertainty_seconds"), 0.002);
    const Answer converging = Get("/probe?target=COM5&baud=9600", 20.0);
    EXPECT_EQ(Metric(converging.body, "ks7342_probe_success"), 1.0) << converging.body;
    EXPECT_LT(converging.seconds, 20.0);
    const double quickBound = *Metric(quick.body, "ks7342_clock_offset_uncertainty_seconds");
    const double convergedBound =
        *Metric(converging.body, "ks7342_clock_offset_uncertainty_seconds");
    // A millisecond or two on a quiet machine; a busy one keeps it from narrowing as far.
    EXPECT_LE(convergedBound, 0.005);
    EXPECT_LT(convergedBound, quickBound / 2);
}

}  // namespace
}  // namespace ks::test
