#include "CommandLink.h"

namespace ks::cli {
namespace {

Link& ForThisRun(Link& link, std::chrono::milliseconds replyDeadline) {
    link.SetReplyDeadline(replyDeadline);
    // One run of the program is one visit to the line: a speed measured by its first command
    // holds for the rest (a --verify's read, an address list's next address).
    link.KeepLineSpeeds();
    return link;
}

}  // namespace

CommandLink::CommandLink(const LinkOptions& options, std::ostream& traceTo)
    : CommandLink(options, ReplyDeadlineFor(options), traceTo) {}

CommandLink::CommandLink(const LinkOptions& options, std::chrono::milliseconds replyDeadline,
                         std::ostream& traceTo)
    : link_(LineOpenerFor(options)), trace_(ForThisRun(link_, replyDeadline), options, traceTo) {}

}  // namespace ks::cli
