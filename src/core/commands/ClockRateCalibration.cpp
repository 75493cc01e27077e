#include "commands/ClockRateCalibration.h"

#include <vector>

#include "commands/CommandFrame.h"
#include "commands/CorrectTimeCommand.h"
#include "commands/CorrectionCodeWrite.h"
#include "commands/CorrectionReport.h"
#include "commands/RateFit.h"
#include "commands/SetTimeCommand.h"
#include "instrument/CorrectionBand.h"
#include "instrument/CorrectionScale.h"

namespace ks {
namespace {

constexpr double SecondsPerDay = 86'400.0;
constexpr int HighestCorrectionCode = CorrectionCodeCount - 1;

using Moment = MonotonicClock::time_point;

// The operator's host for the clock setting that follows a written code: its Yes to the code
// was a Yes to that setting too, so it is not asked again.
class SettingAnsweredHost final : public CommandHost {
  public:
    explicit SettingAnsweredHost(CommandHost& inner) : inner_(inner) {}

    DialogResult MessageDlg(const std::string& text, DialogKind kind, unsigned buttons) override {
        if (text == SetTimeConfirmText) return DialogResult::Yes;
        return inner_.MessageDlg(text, kind, buttons);
    }
    LineChoice SelectedLine() override { return inner_.SelectedLine(); }
    void HideGauge() override { inner_.HideGauge(); }
    void SetMainWindowEnabled(bool enabled) override { inner_.SetMainWindowEnabled(enabled); }
    void FocusMainWindow() override { inner_.FocusMainWindow(); }
    void Pause(std::chrono::microseconds duration) override { inner_.Pause(duration); }

  private:
    CommandHost& inner_;
};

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

// The readings, with the port open, until the code is certain or the time is out.
CommandFailure Measure(Link& link, CommandHost& host, const LineChoice& line,
                       const CalibrationOptions& options, CalibrationOutcome& outcome) {
    const Moment start = link.Clock().Now();
    std::vector<OffsetPoint> points;
    TDateTime origin = 0;
    int misses = 0;
    for (int n = 0;; ++n) {
        const Moment planned = start + n * options.every;
        if (const Moment now = link.Clock().Now(); planned > now) {
            host.Pause(std::chrono::duration_cast<std::chrono::microseconds>(planned - now));
        }
        ClockOffset offset;
        const CommandFailure failure = ReadClockOffset(link, host, line, options.read, offset);
        if (failure.Failed()) {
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
            if (offset.correctionCode > HighestCorrectionCode) {
                return {CommandMessage::InvalidCorrectionCode, offset.correctionCode};
            }
            if (points.empty()) origin = offset.changeAt;
            points.push_back({(offset.changeAt - origin) * SecondsPerDay, offset.offsetMs,
                              offset.uncertaintyMs});
            Judge(points, offset.correctionCode, outcome);
        }
        outcome.last.seconds = SecondsBetween(start, link.Clock().Now());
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
    if (host.MessageDlg(outcome.report, DialogKind::Information, ButtonYes | ButtonNo) !=
        DialogResult::Yes) {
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
    if (outcome.written) {
        SettingAnsweredHost answered(host);
        outcome.clockSet = RunSetTime(link, answered).completed;
    }
    return outcome;
}

}  // namespace ks
