/*
 * Decides whether a clock is far enough off to be set, and words that decision. CheckMargin makes
 * the read and stores the reading with its verdict; MarginText and AddMarginJson then turn the
 * stored check into text or JSON without touching the link.
 */
#include "SetTimeMargin.h"

#include "ClockReadingText.h"
#include "commands/ClockReadCommand.h"

namespace ks::cli {
namespace {

// Whole seconds are shown as seconds, the rest in milliseconds: 2000 gives "2 s", 1500 gives "1500
// ms".
std::string MarginShown(std::chrono::milliseconds margin) {
    const long long ms = margin.count();
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

}  // namespace

MarginCheck CheckMargin(Link& link, CliHost& host, std::chrono::milliseconds margin) {
    MarginCheck check;
    const ClockReadOutcome outcome = RunClockRead(link, host, ReadForMargin(margin));
    check.read = outcome.read;
    if (!check.read) return check;
    check.before = outcome.reading;
    check.verdict = JudgeOffset(check.before.offsetMs, check.before.uncertaintyMs, margin);
    return check;
}

// Call only with a check whose read succeeded; an unread one would be worded as Beyond, its
// default verdict.
std::string MarginText(const MarginCheck& check, std::chrono::milliseconds margin) {
    const std::string offset = "offset " + OffsetText(check.before) + ", ";
    switch (check.verdict) {
        case MarginVerdict::Within:
            return offset + "within " + MarginShown(margin) + ": left alone";
        case MarginVerdict::Straddles:
            return offset + "perhaps more than " + MarginShown(margin) + ": setting";
        case MarginVerdict::Beyond:
            break;
    }
    return offset + "more than " + MarginShown(margin) + ": setting";
}

void AddMarginJson(JsonObject& json, const MarginCheck& check, std::chrono::milliseconds margin) {
    json.Integer("if_off_by_ms", margin.count());
    // After a failed read only the margin is written, as there is no offset to give.
    if (!check.read) return;
    if (check.LeftAlone()) {
        AddOffset(json, check.before);
        return;
    }
    AddOffset(json, check.before, "before");
}

}  // namespace ks::cli
