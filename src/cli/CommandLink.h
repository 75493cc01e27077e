#pragma once

#include <chrono>
#include <iosfwd>

#include "CliOptions.h"
#include "TraceObserver.h"
#include "line/Link.h"

namespace ks::cli {

// A command's link, built from its options in this one place: the line they name (a COM name,
// a device path or a server's address), the reply deadline (--timeout) and, with --trace, the
// trace on `traceTo`. Every command that talks to an instrument takes its link from here, so
// that none can talk to another line than the one the operator named.
class CommandLink {
  public:
    CommandLink(const LinkOptions& options, std::ostream& traceTo);
    // With a deadline of the command's own instead of --timeout's.
    CommandLink(const LinkOptions& options, std::chrono::milliseconds replyDeadline,
                std::ostream& traceTo);
    CommandLink(const CommandLink&) = delete;
    CommandLink& operator=(const CommandLink&) = delete;

    Link& Get() { return link_; }

  private:
    Link link_;
    LinkTrace trace_;
};

}  // namespace ks::cli
