#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "exporter/InstrumentProbe.h"

namespace ks::cli::exporter {

// One exchange at a time on a line, and no line starving another. Each probe runs on a thread of
// its own, which waits for its line's turn; the request that asked for it only waits for the
// result, up to its deadline, so a long probe on one line never holds up another line, and a
// request whose turn does not come in time is answered all the same. A probe asked for while the
// same one (the same target, address, speed and kind of read) is under way shares its result.
class LineTurns {
  public:
    using Probe = std::function<ProbeResult()>;

    LineTurns() = default;
    LineTurns(const LineTurns&) = delete;
    LineTurns& operator=(const LineTurns&) = delete;
    // Waits for the probes under way: each ends within its own deadlines.
    ~LineTurns();

    // The result of `probe` on `lineKey`, shared under `shareKey`, or a failure once `deadline`
    // has passed without one.
    ProbeResult Run(const std::string& lineKey, const std::string& shareKey, const Probe& probe,
                    std::chrono::steady_clock::time_point deadline);

    // Lines a probe holds right now.
    int LinesOpen() const;

  private:
    struct Line {
        std::mutex turn;
    };

    std::shared_ptr<Line> LineOf(const std::string& lineKey);

    mutable std::mutex mutex_;
    std::condition_variable allDone_;
    std::map<std::string, std::shared_ptr<Line>> lines_;
    std::map<std::string, std::shared_future<ProbeResult>> underWay_;
    int running_ = 0;
    int linesOpen_ = 0;
};

}  // namespace ks::cli::exporter
