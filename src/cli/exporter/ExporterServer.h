#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "exporter/LineTurns.h"
#include "exporter/TargetAllowList.h"

namespace httplib {
class Server;
}

namespace ks::cli::exporter {

// The exporter's HTTP face: /probe?target=T&address=N&baud=B reads one instrument, /metrics
// tells of the exporter itself, / is a short page with an example probe. Only GET is served.
class ExporterServer {
  public:
    explicit ExporterServer(TargetAllowList allowList);
    ~ExporterServer();
    ExporterServer(const ExporterServer&) = delete;
    ExporterServer& operator=(const ExporterServer&) = delete;

    // Binds `host`:`port` (0: any free port); false when it cannot. The port bound is Port().
    bool Bind(const std::string& host, int port);
    int Port() const { return port_; }
    // Serves until Stop(), from any thread.
    bool Serve();
    void Stop();

  private:
    struct Outcomes;

    std::string ProbeAnswer(const std::string& rawQuery, double timeoutSeconds, int& status);
    std::string OwnMetrics() const;

    TargetAllowList allowList_;
    std::unique_ptr<httplib::Server> http_;
    std::unique_ptr<Outcomes> outcomes_;
    LineTurns turns_;
    int port_ = 0;
};

}  // namespace ks::cli::exporter
