/*
 * Turns the state of the computer's clock into a ready verdict: JudgeHostClock fills it in once,
 * and the methods only format what it holds.
 */
#include "commands/HostClockVerdict.h"

#include "text/HostClockText.h"

namespace ks {

std::string HostClockVerdict::Above(const std::string& question) const {
    return line.empty() ? question : line + "\r" + question;
}

unsigned HostClockVerdict::QuestionButtons() const {
    // A default of Yes needs no flag, so nothing is added for it.
    return ButtonYes | ButtonNo | (defaultAnswer == ButtonNo ? ButtonDefaultNo : 0u);
}

HostClockVerdict JudgeHostClock(const HostClockState& clock) {
    HostClockVerdict verdict;
    verdict.clock = clock;
    verdict.writeNeedsConsent = clock.Doubtful();
    verdict.line = HostClockDoubtText(clock);
    verdict.defaultAnswer = verdict.writeNeedsConsent ? ButtonNo : ButtonYes;
    return verdict;
}

}  // namespace ks
