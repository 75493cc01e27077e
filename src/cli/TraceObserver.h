#pragma once

#include <iosfwd>

#include "CliOptions.h"
#include "line/Link.h"

namespace ks::cli {

// Writes every frame of a link to a stream, one line each, in the simulated instrument's log
// form and seen from the instrument's side ("<-" what it is sent, "->" what it answers), so the
// master's trace and the instrument's log read alike.
class TraceObserver final : public LinkObserver {
  public:
    explicit TraceObserver(std::ostream& out) : out_(out) {}

    void FrameSent(std::span<const std::uint8_t> frame) override;
    void FrameReceived(std::span<const std::uint8_t> frame) override;
    void ReplyMissing(std::span<const std::uint8_t> received,
                      std::chrono::milliseconds waited) override;
    void LineOpened(const std::string& how) override { Note(how); }

    // A line of the trace that is not a frame, stamped as the frames are.
    void Note(const std::string& text);

  private:
    std::ostream& out_;
};

// With --trace: watches `link` for its life, after a first line with the port's path and speed.
class LinkTrace {
  public:
    LinkTrace(Link& link, const LinkOptions& options, std::ostream& err);
    ~LinkTrace();
    LinkTrace(const LinkTrace&) = delete;
    LinkTrace& operator=(const LinkTrace&) = delete;

  private:
    Link& link_;
    TraceObserver observer_;
    bool on_;
};

}  // namespace ks::cli
