#include "CommandLink.h"

namespace ks::cli {
namespace {

Link& WithDeadline(Link& link, std::chrono::milliseconds replyDeadline) {
    link.SetReplyDeadline(replyDeadline);
    return link;
}

}  // namespace

CommandLink::CommandLink(const LinkOptions& options, std::ostream& traceTo)
    : CommandLink(options, ReplyDeadlineFor(options), traceTo) {}

CommandLink::CommandLink(const LinkOptions& options, std::chrono::milliseconds replyDeadline,
                         std::ostream& traceTo)
    : link_(LineOpenerFor(options)), trace_(WithDeadline(link_, replyDeadline), options, traceTo) {}

}  // namespace ks::cli
