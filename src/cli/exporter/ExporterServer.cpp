/*
 * Serves clock probes to Prometheus over HTTP, along with figures about the probes themselves. A
 * /probe request is parsed, checked against the allow list and given a time budget; turns_ then
 * runs it under its line's key, and the result is both counted in Outcomes and returned as metrics
 * text. /metrics prints those counts. Requests run on threads of their own, so Outcomes has a
 * mutex. Bind has to succeed before Serve, which blocks until Stop.
 */
#include "exporter/ExporterServer.h"

#include <httplib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <thread>

#include "exporter/MetricNumber.h"
#include "exporter/ProbeMetrics.h"
#include "exporter/ProbeQuery.h"

namespace ks::cli::exporter {
namespace {

constexpr const char* MetricsType = "text/plain; version=0.0.4; charset=utf-8";
// Prometheus's own default, for a request that does not say.
constexpr double DefaultScrapeTimeoutSeconds = 10.0;
// Kept back from the scrape's time for the answer to travel.
constexpr double AnswerMarginSeconds = 0.25;
// The budget is clamped between these two, so a tiny, negative or huge scrape timeout still gives
// a usable wait.
constexpr double ShortestBudgetSeconds = 0.2;
constexpr double LongestBudgetSeconds = 120.0;
// Connections served at once: each on a thread of its own, so that requests waiting for one
// line's turn never keep another line's requests from being read.
constexpr int MostConnections = 128;

constexpr std::array<double, 7> DurationBuckets = {0.25, 0.5, 1, 2, 5, 10, 20};

// A thread per connection, up to MostConnections; beyond that a connection waits for one to end.
class ThreadPerConnection final : public httplib::TaskQueue {
  public:
    // Blocks the caller while all places are taken. The place is counted before the thread starts,
    // so shutdown() cannot miss a thread that has yet to run.
    void enqueue(std::function<void()> fn) override {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [this] { return running_ < MostConnections; });
        ++running_;
        std::thread([this, fn = std::move(fn)] {
            fn();
            std::lock_guard done(mutex_);
            --running_;
            // Notified with the mutex still held: shutdown() cannot return, and the queue cannot
            // be destroyed, before this detached thread is done with room_. Both enqueue() and
            // shutdown() may be waiting, hence all are woken.
            room_.notify_all();
        }).detach();
    }
    void shutdown() override {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [this] { return running_ == 0; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable room_;
    int running_ = 0;
};

std::string RawQuery(const std::string& target) {
    const std::size_t mark = target.find('?');
    return mark == std::string::npos ? std::string() : target.substr(mark + 1);
}

// Takes the header only if the whole of it is a finite number: "10" gives 10, while "10s" or "nan"
// falls back to the default. Negative values pass and are dealt with by the clamp in ProbeAnswer.
double ScrapeTimeout(const httplib::Request& request) {
    const std::string header = request.get_header_value("X-Prometheus-Scrape-Timeout-Seconds");
    if (header.empty() || header.size() > 16) return DefaultScrapeTimeoutSeconds;
    char* end = nullptr;
    const double value = std::strtod(header.c_str(), &end);
    if (end != header.c_str() + header.size() || !std::isfinite(value)) {
        return DefaultScrapeTimeoutSeconds;
    }
    return value;
}

const char* const IndexPage =
    "<!DOCTYPE html>\n<html><head><title>ks7342 exporter</title></head><body>\n"
    "<h1>ks7342 exporter</h1>\n"
    "<p>Reads a KS7342 instrument's clock for Prometheus: "
    "<a href=\"/probe?target=COM5&amp;address=1&amp;baud=9600\">"
    "/probe?target=COM5&amp;address=1&amp;baud=9600</a></p>\n"
    "<p>The exporter's own figures: <a href=\"/metrics\">/metrics</a></p>\n"
    "</body></html>\n";

}  // namespace

// Totals over the probes answered, behind one mutex because connections add to them at the same
// time.
struct ExporterServer::Outcomes {
    mutable std::mutex mutex;
    long successes = 0;
    long failures = 0;
    std::array<long, DurationBuckets.size()> buckets{};
    double sum = 0;
    long count = 0;

    void Add(const ProbeResult& r) {
        std::lock_guard lock(mutex);
        ++(r.success ? successes : failures);
        // Buckets are cumulative, as Prometheus histograms are: a probe of 1.5 s counts in those
        // for 2, 5, 10 and 20, and one of 30 s in none of them, only in count.
        for (std::size_t i = 0; i < DurationBuckets.size(); ++i) {
            if (r.seconds <= DurationBuckets[i]) ++buckets[i];
        }
        sum += r.seconds;
        ++count;
    }
};

ExporterServer::ExporterServer(TargetAllowList allowList)
    : allowList_(std::move(allowList)),
      http_(std::make_unique<httplib::Server>()),
      outcomes_(std::make_unique<Outcomes>()) {
    // The server takes ownership of the queue returned here, so the bare new is not a leak.
    http_->new_task_queue = [] { return new ThreadPerConnection; };
    http_->Get("/probe", [this](const httplib::Request& request, httplib::Response& response) {
        int status = 200;
        const std::string body =
            ProbeAnswer(RawQuery(request.target), ScrapeTimeout(request), status);
        response.status = status;
        response.set_content(body, status == 200 ? MetricsType : "text/plain; charset=utf-8");
    });
    http_->Get("/metrics", [this](const httplib::Request&, httplib::Response& response) {
        response.set_content(OwnMetrics(), MetricsType);
    });
    http_->Get("/", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(IndexPage, "text/html; charset=utf-8");
    });
    // Anything else, any method but GET, is no request of ours.
    http_->set_error_handler([](const httplib::Request&, httplib::Response& response) {
        // Only an empty body is filled in, so the reasons ProbeAnswer gives with its 400 and 403
        // answers reach the client.
        if (response.body.empty()) response.set_content("not found\n", "text/plain");
    });
}

ExporterServer::~ExporterServer() {
    Stop();
}

// Port 0 asks the system for a free port, and port_ then holds the one really bound. It is left
// unchanged when binding a given port fails.
bool ExporterServer::Bind(const std::string& host, int port) {
    if (port == 0) {
        port_ = http_->bind_to_any_port(host);
        return port_ > 0;
    }
    if (!http_->bind_to_port(host, port)) return false;
    port_ = port;
    return true;
}

bool ExporterServer::Serve() {
    return http_->listen_after_bind();
}

void ExporterServer::Stop() {
    http_->stop();
}

// Sets `status` only when it refuses, so the caller must start it at 200. A probe that ran and
// failed still answers 200, with the failure told in the metrics.
std::string ExporterServer::ProbeAnswer(const std::string& rawQuery, double timeoutSeconds,
                                        int& status) {
    const auto params = SplitQuery(rawQuery);
    if (!params) {
        status = 400;
        return "malformed query\n";
    }
    const ProbeQueryResult read = ReadProbeQuery(*params);
    if (!read.query) {
        status = 400;
        return read.error + '\n';
    }
    const ProbeQuery& query = *read.query;
    const TargetCheck check = allowList_.Check(query.target);
    if (!check.admitted) {
        status = 403;
        return check.refusal + '\n';
    }
    // A timeout of 10 s leaves 9.75 s, a budget of 9750 ms; one of 0.3 s would leave 0.05 s and is
    // raised to 200 ms.
    const double budgetSeconds = std::clamp(timeoutSeconds - AnswerMarginSeconds,
                                            ShortestBudgetSeconds, LongestBudgetSeconds);
    const auto budget = std::chrono::milliseconds{static_cast<long>(budgetSeconds * 1000)};
    const auto deadline = std::chrono::steady_clock::now() + budget;
    const AdmittedTarget target = *check.admitted;
    const bool quick = budget < ConvergingReadNeed;
    // Built from whatever makes two probes differ. The line breaks keep fields apart: address 1 at
    // 19200 and address 11 at 9200 would otherwise both read "119200".
    const std::string shareKey = target.lineKey + '\n' + std::to_string(query.address) + '\n' +
                                 std::to_string(query.baud) + (quick ? "\nquick" : "\nconverging");
    // The work captures copies, not references, so it does not depend on this call's locals. The
    // deadline was fixed before the call, so time spent waiting for the line counts against it.
    const ProbeResult result = turns_.Run(
        target.lineKey, shareKey,
        [target, query, budget] {
            return ProbeInstrument(target, query.address, query.baud, budget);
        },
        deadline);
    // Refused requests returned earlier, so only probes that got as far as a result are counted.
    outcomes_->Add(result);
    return ProbeMetricsText(result);
}

std::string ExporterServer::OwnMetrics() const {
    // Held while the text is built, so that the buckets, sum and count describe the same set of
    // probes.
    std::lock_guard lock(outcomes_->mutex);
    const Outcomes& o = *outcomes_;
    std::string out =
        "# HELP ks7342_exporter_probes_total Probes answered, by outcome.\n"
        "# TYPE ks7342_exporter_probes_total counter\n"
        "ks7342_exporter_probes_total{outcome=\"success\"} " +
        std::to_string(o.successes) +
        "\n"
        "ks7342_exporter_probes_total{outcome=\"failure\"} " +
        std::to_string(o.failures) +
        "\n"
        "# HELP ks7342_exporter_probe_duration_seconds How long probes took.\n"
        "# TYPE ks7342_exporter_probe_duration_seconds histogram\n";
    for (std::size_t i = 0; i < DurationBuckets.size(); ++i) {
        out += "ks7342_exporter_probe_duration_seconds_bucket{le=\"" +
               MetricNumber(DurationBuckets[i]) + "\"} " + std::to_string(o.buckets[i]) + '\n';
    }
    // The +Inf bucket repeats the total count, which includes probes slower than the largest
    // bound.
    out += "ks7342_exporter_probe_duration_seconds_bucket{le=\"+Inf\"} " + std::to_string(o.count) +
           "\nks7342_exporter_probe_duration_seconds_sum " + MetricNumber(o.sum) +
           "\nks7342_exporter_probe_duration_seconds_count " + std::to_string(o.count) +
           "\n# HELP ks7342_exporter_lines_open Lines a probe holds open now.\n"
           "# TYPE ks7342_exporter_lines_open gauge\nks7342_exporter_lines_open " +
           std::to_string(turns_.LinesOpen()) + '\n';
    return out;
}

}  // namespace ks::cli::exporter
