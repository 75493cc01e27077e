#include "commands/ClockRateCalibration.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "commands/CommandFrame.h"
#include "commands/CorrectTimeCommand.h"
#include "commands/CorrectionCodeWrite.h"
#include "commands/CorrectionReport.h"
#include "commands/HostClockReference.h"
#include "commands/HostClockVerdict.h"
#include "commands/RateFit.h"
#include "commands/SetTimeCommand.h"
#include "instrument/CorrectionBand.h"
#include "instrument/CorrectionScale.h"

namespace ks {
namespace {

constexpr int HighestCorrectionCode = CorrectionCodeCount - 1;

using Moment = MonotonicMoment;

double SecondsBetween(Moment from, Moment to) {
    return std::chrono::duration<double>(to - from).count();
}

// The rate and its code after the readings so far.
void Judge(const std::vector<OffsetPoint>& points, int currentCode, CalibrationOutcome& outcome) {
    const RateFit fit = FitRate(points);
    CalibrationProgress& p = outcome.last;
    p.reads = static_cast<int>(points.size());
    p.fitted = fit.fitted;
    if (!fit.fitted) return;
    p.ratePpm = fit.ratePpm;
    p.rateUncertaintyPpm = fit.uncertaintyPpm;
    // The code in force already corrects by its own rate: the new code is for both together.
    const double uncorrectedPpm = CalcPpm(currentCode) + fit.ratePpm;
    p.newCode = CalcCorrCode(uncorrectedPpm);
    p.certain = CodeIsCertain(uncorrectedPpm, fit.uncertaintyPpm);
    outcome.currentCode = currentCode;
    outcome.offsetCode = CalcCorrCode(fit.ratePpm);
}

// A reading's span: the wall clock moving apart from the monotonic one by more than this
// between two readings is a step of the reference, not the instrument's doing.
double StepToleranceMs(const ClockOffset& offset) {
    constexpr double SmallestToleranceMs = 1.0;
    return std::max(SmallestToleranceMs, 2 * offset.uncertaintyMs);
}

// The readings, with the port open, until the code is certain or the time is out. A step of
// the computer's clock starts the fit again from the next reading; --for still counts from the
// first.
CommandFailure Measure(Link& link, CommandHost& host, const LineChoice& line,
                       const CalibrationOptions& options, CalibrationOutcome& outcome) {
    const Moment start = link.Monotonic().Now();
    std::vector<OffsetPoint> points;
    WallMoment origin{};
    std::optional<ReferenceMark> first;
    std::optional<ReferenceMark> previous;
    int misses = 0;
    for (int n = 0;; ++n) {
        const Moment planned = start + n * options.every;
        if (const Moment now = link.Monotonic().Now(); planned > now) {
            host.Pause(std::chrono::duration_cast<std::chrono::microseconds>(planned - now));
        }
        ClockOffset offset;
        const CommandFailure failure = ReadClockOffset(link, host, line, options.read, offset);
        const bool steppedWithin = failure.message == CommandMessage::HostClockStepped;
        if (failure.Failed() && !steppedWithin) {
            // A reply lost now and then costs a reading; a line that hung up, or that stays
            // silent reading after reading, is gone.
            const bool lost = failure.message == CommandMessage::ClockReadFailed;
            const bool hungUp =
                failure.exchange && failure.exchange->fault == ExchangeFault::LineHungUp;
            if (!lost || hungUp || ++misses >= CalibrationMissLimit) {
                return failure;
            }
        } else {
            misses = 0;
            const ReferenceMark mark = MarkReference(link);
            const bool stepped =
                steppedWithin ||
                (previous && std::fabs(WallStepMs(*previous, mark)) > StepToleranceMs(offset));
            previous = mark;
            outcome.hostClock = mark.state;
            if (stepped) {
                ++outcome.hostClockSteps;
                points.clear();
                first.reset();
                outcome.last = CalibrationProgress{};
            } else {
                if (offset.correctionCode > HighestCorrectionCode) {
                    return {CommandMessage::InvalidCorrectionCode, offset.correctionCode};
                }
                if (!first) {
                    first = mark;
                    origin = offset.changeAt;
                }
                outcome.hostFrequencyChangePpm = FrequencyChangePpm(*first, mark);
                // What the time service did to the reference is as uncertain as the reading.
                points.push_back({std::chrono::duration<double>(offset.changeAt - origin).count(),
                                  offset.offsetMs,
                                  offset.uncertaintyMs + ReferenceAllowanceMs(*first, mark)});
                Judge(points, offset.correctionCode, outcome);
            }
        }
        outcome.last.seconds = SecondsBetween(start, link.Monotonic().Now());
        if (options.progress) options.progress(outcome.last);
        if (outcome.last.certain) break;
        if ((n + 1) * options.every > options.measureFor) break;
    }
    outcome.measured = outcome.last.fitted;
    return {};
}

// The report of a certain code, the question and the write, with the port open.
void ReportAndWrite(Link& link, CommandHost& host, const LineChoice& line,
                    CalibrationOutcome& outcome) {
    const CalibrationProgress& p = outcome.last;
    outcome.report = ReportHeadingText;
    outcome.report +=
        CorrectionCodeLines(outcome.currentCode, outcome.offsetCode, p.ratePpm, p.newCode);
    outcome.report += WriteQuestionText;
    outcome.reported = true;
    // The rate is measured against the computer's clock, and the clock is set from it after.
    const HostClockVerdict verdict = JudgeHostClock(outcome.hostClock);
    if (host.MessageDlg(verdict.Above(outcome.report), DialogKind::Information,
                        verdict.QuestionButtons()) != DialogResult::Yes) {
        return;
    }
    outcome.writeConfirmed = true;
    const ExchangeResult write = WriteCorrectionCode(link, line, p.newCode);
    if (write.Ok()) {
        outcome.written = true;
        host.MessageDlg(CodeWrittenText, DialogKind::Information, ButtonOK);
    } else {
        ShowExchangeError(host, CodeWriteFailedText, write, line);
    }
}

}  // namespace

CalibrationOutcome RunClockRateCalibration(Link& link, CommandHost& host,
                                           const CalibrationOptions& options) {
    CalibrationOutcome outcome;
    RunCommandFrame(
        link, host,
        [&](const LineChoice& line) {
            const CommandFailure failure = Measure(link, host, line, options, outcome);
            if (failure.Failed()) {
                outcome.measured = false;
                return failure;
            }
            if (outcome.measured && outcome.last.certain) {
                ReportAndWrite(link, host, line, outcome);
            }
            return CommandFailure{};
        },
        AddressUse::Answering);
    // The operator's Yes to the code was a Yes to the setting after it, which takes the
    // offset gathered while measuring away.
    if (outcome.written) {
        SetTimeOptions setting;
        setting.confirmed = true;
        outcome.clockSet = RunSetTime(link, host, setting).completed;
    }
    return outcome;
}

}  // namespace ks
