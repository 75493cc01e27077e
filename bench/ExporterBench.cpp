// What the exporter costs and gives at 9600 bit/s: one probe's time, quick and converging,
// beside the wire time of its exchanges; and instruments probed per minute on one line and on
// eight lines at once, whose ratio shows whether lines wait for each other (eight lines should
// come near eight times one).
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ConfigHome.h"
#include "SimServer.h"
#include "exporter/ExporterServer.h"

#include "line/WireTime.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::int32_t Baud = 9600;
constexpr auto Window = 60s;

struct Probe {
    bool ok = false;
    double seconds = 0;
};

Probe Get(int port, const std::string& target, double timeoutSeconds) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(std::chrono::seconds(60));
    const auto started = Clock::now();
    const auto r =
        client.Get("/probe?baud=9600&target=" + target,
                   {{"X-Prometheus-Scrape-Timeout-Seconds", std::to_string(timeoutSeconds)}});
    Probe p;
    p.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    p.ok = r && r->body.find("ks7342_probe_success 1") != std::string::npos;
    return p;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Probes each line one after another for `window`, all lines at once; instruments per minute.
double ProbedPerMinute(int port, int lines, std::chrono::seconds window) {
    std::atomic<long> probed{0};
    const auto end = Clock::now() + window;
    std::vector<std::future<void>> runs;
    for (int line = 0; line < lines; ++line) {
        runs.push_back(std::async(std::launch::async, [&, line] {
            while (Clock::now() < end) {
                if (Get(port, "COM" + std::to_string(line + 1), 5.0).ok) ++probed;
            }
        }));
    }
    for (auto& r : runs) r.get();
    return static_cast<double>(probed) * 60.0 / std::chrono::duration<double>(window).count();
}

}  // namespace

int main(int argc, char** argv) {
    const auto window = argc > 1 ? std::chrono::seconds(std::atoi(argv[1])) : Window;
    ks::test::ScopedConfigHome home;
    std::vector<std::unique_ptr<ks::sim::SimServer>> sims;
    for (int com = 1; com <= 8; ++com) {
        ks::sim::ServerOptions options;
        options.baud = Baud;
        sims.push_back(std::make_unique<ks::sim::SimServer>(options));
        if (!sims.back()->Start() || sims.back()->LinkAs(com) != ks::sim::LinkResult::Linked) {
            std::fprintf(stderr, "could not start the simulated instrument on COM%d\n", com);
            return 1;
        }
    }
    ks::cli::exporter::ExporterServer server{ks::cli::exporter::TargetAllowList()};
    if (!server.Bind("127.0.0.1", 0)) return 1;
    std::thread serving([&server] { server.Serve(); });
    std::this_thread::sleep_for(100ms);

    // A probe reads the clock word and the code (3 registers) and the last setting (2).
    const double wireMs = std::chrono::duration<double, std::milli>(ks::WireTime(8 + 11, Baud) +
                                                                    ks::WireTime(8 + 9, Baud))
                              .count();
    std::vector<double> quick, converging;
    for (int i = 0; i < 5; ++i) quick.push_back(Get(server.Port(), "COM1", 5.0).seconds);
    for (int i = 0; i < 3; ++i) converging.push_back(Get(server.Port(), "COM1", 30.0).seconds);
    std::printf("probe at %d bit/s        median      per bracket exchange's wire time %.1f ms\n",
                Baud, wireMs);
    std::printf("  quick read             %6.2f s\n", Median(quick));
    std::printf("  converging read        %6.2f s\n", Median(converging));
    std::printf(
        "  (a quick read waits for the instrument's next second: up to 1 s, 0.5 s on\n"
        "   average, beside a few exchanges of %.1f ms on the wire)\n",
        wireMs);

    const double one = ProbedPerMinute(server.Port(), 1, window);
    const double eight = ProbedPerMinute(server.Port(), 8, window);
    std::printf("instruments probed per minute (quick read, %lld s each)\n",
                static_cast<long long>(window.count()));
    std::printf("  one line               %6.1f\n", one);
    std::printf(
        "  eight lines at once    %6.1f   = %.2f x one line (8: no line waits for another)\n",
        eight, eight / one);
    server.Stop();
    serving.join();
    for (auto& s : sims) s->Stop();
    return 0;
}
