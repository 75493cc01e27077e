#pragma once

#include <string>

#include "commands/CommandHost.h"
#include "time/HostClock.h"

namespace ks {

// What the computer's clock means for a command that writes from it or measures against it,
// decided in this one place for every face: whether a write needs the operator's explicit
// consent, the line a question or report shows above itself, and the answer it offers first.
struct HostClockVerdict {
    HostClockState clock;
    // Not kept by a time service, or kept with an error past MaxTrustedHostErrorMs: every
    // instrument set from it is off by as much. The command line writes only with
    // --unsynced-ok; a window asks with No as its default answer.
    bool writeNeedsConsent = false;
    // Above a question or report; empty for a clock that is not doubtful.
    std::string line;
    // ButtonNo when a write needs consent, ButtonYes otherwise.
    DialogButton defaultAnswer = ButtonYes;

    // `question` with the line above it, when there is one.
    std::string Above(const std::string& question) const;
    // Yes and No, with the default answer marked.
    unsigned QuestionButtons() const;
};

HostClockVerdict JudgeHostClock(const HostClockState& clock);

}  // namespace ks
