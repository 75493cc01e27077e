#pragma once

#include <iosfwd>
#include <optional>
#include <string>

#include "CliOptions.h"
#include "commands/CommandHost.h"

namespace ks::cli {

// How the command line answers a question that the window would ask in a dialog.
enum class AnswerPolicy {
    Yes,  // --yes
    No,   // --no
    Ask,  // a person at a terminal answers; y or Y is Yes
};

// How a command that may write after its report answers the question: --yes, --no, a person at
// the terminal, or nobody, when there is no terminal or the computer's clock forbids the write.
struct WriteAnswer {
    AnswerPolicy policy = AnswerPolicy::Ask;
    bool unattended = false;       // no terminal to ask on: nothing is written
    bool refusedForClock = false;  // not asked: the computer's clock is doubtful
};
WriteAnswer ChooseWriteAnswer(bool assumeYes, bool assumeNo, bool mayWrite);

// After a report that wrote nothing because nobody was asked, says why on `err`.
void SayWhyNothingWasWritten(const std::string& command, const WriteAnswer& answer,
                             std::ostream& err);

// A command's host on a terminal: information goes to standard output, errors to standard
// error with a second line on what went wrong, questions are answered by the
// policy (asked on standard error, so that standard output stays the command's result). The
// busy state has nothing to show here.
class CliHost : public CommandHost {
  public:
    CliHost(const LinkOptions& link, AnswerPolicy policy, std::ostream& out, std::ostream& err);

    DialogResult MessageDlg(const std::string& text, DialogKind kind, unsigned buttons) override;
    void ShowError(const ErrorReport& error) override;
    void Notice(const std::string& text) override;
    LineChoice SelectedLine() override {
        return {link_.portIndex, link_.Address(), link_.baud,
                link_.remote ? link_.remote->Text() : std::string(), link_.device.value_or("")};
    }
    void HideGauge() override {}
    void SetMainWindowEnabled(bool) override {}
    void FocusMainWindow() override {}

    // The first error shown, the one that ended the command, for a face that reports it again.
    const std::optional<ErrorReport>& FirstError() const { return firstError_; }

    // Information to standard error too, when standard output carries JSON.
    void KeepStandardOutputForResults() { info_ = &err_; }

  private:
    // Shows `prompt` and a [y/N] hint when a person has to answer.
    DialogResult Ask(const std::string& prompt, unsigned buttons);

    LinkOptions link_;
    AnswerPolicy policy_;
    std::ostream& out_;
    std::ostream& err_;
    std::ostream* info_;
    std::optional<ErrorReport> firstError_;
};

// A carriage return shown as a line break.
std::string WithLineBreaks(std::string text);

}  // namespace ks::cli
