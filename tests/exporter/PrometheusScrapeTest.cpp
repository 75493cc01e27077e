#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

#include "ExporterFixture.h"
#include "Ser2net.h"
#include "platform/ConfigPaths.h"

namespace ks::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* PrometheusPath = "/usr/bin/prometheus";

// Debian's Prometheus on a port and a data folder of its own, scraping the exporter every 3 s: the
// quick read takes up to a second or so, and over the raw line its first reads also measure the
// line's speed, so a scrape of one second would mostly end before its answer.
class Prometheus {
  public:
    Prometheus(const std::string& folder, int exporterPort, const std::vector<std::string>& targets)
        : port_(FreeLoopbackPort()) {
        std::ofstream config(folder + "/prometheus.yml");
        config << "global:\n  scrape_interval: 3s\n  scrape_timeout: 3s\n"
                  "scrape_configs:\n  - job_name: ks7342\n    metrics_path: /probe\n"
                  "    params:\n      baud: ['9600']\n    static_configs:\n      - targets: [";
        for (std::size_t i = 0; i < targets.size(); ++i) {
            config << (i ? ", " : "") << "'" << targets[i] << "'";
        }
        config << "]\n    relabel_configs:\n"
                  "      - source_labels: [__address__]\n        target_label: __param_target\n"
                  "      - source_labels: [__param_target]\n        target_label: instance\n"
                  "      - target_label: __address__\n        replacement: 127.0.0.1:"
               << exporterPort << "\n";
        config.close();
        pid_ = ::fork();
        if (pid_ == 0) {
            const std::string configFlag = "--config.file=" + folder + "/prometheus.yml";
            const std::string dataFlag = "--storage.tsdb.path=" + folder + "/data";
            const std::string listenFlag =
                "--web.listen-address=127.0.0.1:" + std::to_string(port_);
            ::freopen("/dev/null", "w", stderr);
            ::execl(PrometheusPath, PrometheusPath, configFlag.c_str(), dataFlag.c_str(),
                    listenFlag.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~Prometheus() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Prometheus(const Prometheus&) = delete;
    Prometheus& operator=(const Prometheus&) = delete;

    // The instant vector of `query`, by instance.
    std::map<std::string, double> Query(const std::string& query) const {
        httplib::Client client("127.0.0.1", port_);
        std::map<std::string, double> values;
        const auto r = client.Get("/api/v1/query", {{"query", query}}, httplib::Headers{});
        if (!r || r->status != 200) return values;
        static const std::regex sample(
            R"re("instance":"([^"]+)"[^}]*\},"value":\[[0-9.]+,"([^"]+)"\])re");
        for (auto it = std::sregex_iterator(r->body.begin(), r->body.end(), sample);
             it != std::sregex_iterator(); ++it) {
            values[(*it)[1]] = std::stod((*it)[2]);
        }
        return values;
    }

  private:
    int port_;
    pid_t pid_ = -1;
};

// A fleet of two simulated instruments, one behind ser2net, seen through Prometheus: each
// known offset lies within the bound Prometheus stored beside it.
class PrometheusScrapeTest : public ExporterFixture {};

TEST_F(PrometheusScrapeTest, RealPaceAFleetShowsItsOffsetsInPrometheus) {
    if (::access(PrometheusPath, X_OK) != 0) GTEST_SKIP() << "scripts/install-deps.sh installs it";
    sim::SimServer& near = StartInstrument(5, {.clockOffsetMs = 1'500}, 9600);
    sim::SimServer& far = StartInstrument(3, {.clockOffsetMs = -700}, 9600);
    Ser2net server(home_.Path(), far.SlavePath(), 9600);
    ASSERT_TRUE(server.Started());
    std::ofstream(os::PortsFolder() + "/COM7") << server.Raw() << '\n';
    StartExporter();
    Prometheus prometheus(home_.Path(), Port(), {"COM5", "COM7"});

    const std::map<std::string, sim::SimServer*> known = {{"COM5", &near}, {"COM7", &far}};
    std::map<std::string, bool> within;
    const auto giveUp = std::chrono::steady_clock::now() + 60s;
    while (within.size() < known.size() && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(500ms);
        const auto offsets = prometheus.Query("ks7342_clock_offset_seconds");
        const auto bounds = prometheus.Query("ks7342_clock_offset_uncertainty_seconds");
        for (const auto& [instance, sim] : known) {
            if (!offsets.count(instance) || !bounds.count(instance)) continue;
            const double truth =
                sim->WithInstrument([](sim::Instrument& i) { return *i.ClockOffsetMs(); }) / 1000;
            // The offset of a second ago: the simulated clocks keep their rate, so it still holds.
            if (std::fabs(offsets.at(instance) - truth) <= bounds.at(instance) + 0.005) {
                within[instance] = true;
            }
        }
    }
    EXPECT_TRUE(within["COM5"]);
    EXPECT_TRUE(within["COM7"]);
}

}  // namespace
}  // namespace ks::test
