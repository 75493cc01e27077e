/*
 * Runs probes on detached threads, with a mutex for each line that lets one probe at a time use
 * it. Run either joins the shared future of a probe under way or starts a thread, then waits for
 * the result until the deadline. One further mutex guards the maps and the counters.
 */
#include "exporter/LineTurns.h"

#include <thread>

namespace ks::cli::exporter {

// The detached threads use this object's members, so it must outlive them: running_ reaches 0 only
// when the last thread is done with them.
LineTurns::~LineTurns() {
    std::unique_lock lock(mutex_);
    allDone_.wait(lock, [this] { return running_ == 0; });
}

// Call with mutex_ held. Entries stay in the map, so a line keeps the same mutex throughout.
std::shared_ptr<LineTurns::Line> LineTurns::LineOf(const std::string& lineKey) {
    std::shared_ptr<Line>& line = lines_[lineKey];
    if (!line) line = std::make_shared<Line>();
    return line;
}

ProbeResult LineTurns::Run(const std::string& lineKey, const std::string& shareKey,
                           const Probe& probe, std::chrono::steady_clock::time_point deadline) {
    std::shared_future<ProbeResult> result;
    {
        std::lock_guard lock(mutex_);
        const auto found = underWay_.find(shareKey);
        if (found != underWay_.end()) {
            result = found->second;
        } else {
            auto promise = std::make_shared<std::promise<ProbeResult>>();
            result = promise->get_future().share();
            underWay_[shareKey] = result;
            ++running_;
            // LineOf runs here, in the caller's thread and under mutex_. The thread takes the
            // line's turn first and mutex_ second; Run never waits for a turn while holding
            // mutex_, so the two cannot deadlock.
            std::thread([this, line = LineOf(lineKey), shareKey, probe, promise] {
                {
                    std::lock_guard turn(line->turn);
                    {
                        std::lock_guard opened(mutex_);
                        ++linesOpen_;
                    }
                    // The result is set before the share key is erased: a request that finds the
                    // key in between gets the finished result at once.
                    promise->set_value(probe());
                    std::lock_guard closed(mutex_);
                    --linesOpen_;
                    underWay_.erase(shareKey);
                }
                // Notified under the mutex, so that the destructor cannot wake and destroy the
                // condition variable in the middle of the call.
                std::lock_guard done(mutex_);
                --running_;
                allDone_.notify_all();
            }).detach();
        }
    }
    // Giving up here does not stop the probe: it keeps its place on the line, and other requests
    // can still share its result.
    if (result.wait_until(deadline) == std::future_status::ready) return result.get();
    ProbeResult late;
    late.failureStatus = -1;
    late.failure =
        "no answer within the scrape's time: the line is busy with other probes, or "
        "the instrument is slow to answer";
    return late;
}

int LineTurns::LinesOpen() const {
    std::lock_guard lock(mutex_);
    return linesOpen_;
}

}  // namespace ks::cli::exporter
