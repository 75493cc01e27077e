/*
 * Stands in for the window's dialogs on a terminal: messages become lines on a stream, and a
 * question is settled by a fixed policy or by one line from standard input. ChooseWriteAnswer
 * derives such a policy from the flags, the terminal and the clock verdict, and
 * SayWhyNothingWasWritten explains from the same WriteAnswer why nobody was asked. Within the
 * host, MessageDlg passes questions to Ask and errors to ShowError.
 */
#include "CliHost.h"

#include <ostream>

#include "HostClockReport.h"
#include "platform/Terminal.h"

namespace ks::cli {

std::string WithLineBreaks(std::string text) {
    for (char& c : text) {
        if (c == '\r') c = '\n';
    }
    return text;
}

// assumeYes wins over assumeNo, and either flag skips the terminal and mayWrite checks. With
// neither, a missing terminal sets unattended; a terminal with mayWrite false sets
// refusedForClock, so the two are not set together. If no case applies, the policy keeps its
// default, Ask.
WriteAnswer ChooseWriteAnswer(bool assumeYes, bool assumeNo, bool mayWrite) {
    WriteAnswer answer;
    const bool ask = !assumeYes && !assumeNo;
    answer.unattended = ask && !os::StdinIsTerminal();
    answer.refusedForClock = ask && !answer.unattended && !mayWrite;
    if (assumeYes) {
        answer.policy = AnswerPolicy::Yes;
    } else if (assumeNo || answer.unattended || answer.refusedForClock) {
        answer.policy = AnswerPolicy::No;
    }
    return answer;
}

void SayWhyNothingWasWritten(const std::string& command, const WriteAnswer& answer,
                             std::ostream& err) {
    if (answer.refusedForClock) {
        err << "ks7342 " << command << ": "
            << DoubtfulClockRefusal("nothing written", "--unsynced-ok") << '\n';
    } else if (answer.unattended) {
        err << "ks7342 " << command
            << ": no terminal to confirm on; nothing written (pass --yes to write)\n";
    }
}

CliHost::CliHost(const LinkOptions& link, AnswerPolicy policy, std::ostream& out, std::ostream& err)
    : link_(link), policy_(policy), out_(out), err_(err), info_(&out) {}

DialogResult CliHost::MessageDlg(const std::string& text, DialogKind kind, unsigned buttons) {
    const std::string shown = WithLineBreaks(text);
    if ((buttons & ButtonYes) != 0) {
        // A report is shown before its question; a confirmation is the question itself.
        if (kind != DialogKind::Confirmation) *info_ << shown << '\n' << std::flush;
        // A report is already on info_, so its prompt is empty and just the hint follows. A
        // confirmation travels as the prompt, so under --yes or --no it is not printed.
        return Ask(kind == DialogKind::Confirmation ? shown + " " : std::string(), buttons);
    }
    if (kind == DialogKind::Error) {
        // Hands over the raw text because ShowError converts the carriage returns itself.
        ShowError({text, {}, std::nullopt});
        return DialogResult::Cancel;
    }
    *info_ << shown << '\n' << std::flush;
    return (buttons & ButtonOK) != 0 ? DialogResult::OK : DialogResult::Cancel;
}

void CliHost::ShowError(const ErrorReport& error) {
    // Later errors are printed too but do not replace the one FirstError returns.
    if (!firstError_) firstError_ = error;
    err_ << WithLineBreaks(error.text) << '\n';
    if (!error.detail.empty()) err_ << error.detail << '\n';
    err_ << std::flush;
}

void CliHost::Notice(const std::string& text) {
    err_ << "ks7342: warning: " << text << '\n' << std::flush;
}

DialogResult CliHost::Ask(const std::string& prompt, unsigned buttons) {
    // A refusal has to be a button the caller offered: No if present, otherwise Cancel. It is also
    // the result when no line could be read or the line is not exactly y or Y.
    const DialogResult no = (buttons & ButtonNo) != 0 ? DialogResult::No : DialogResult::Cancel;
    switch (policy_) {
        case AnswerPolicy::Yes:
            return DialogResult::Yes;
        case AnswerPolicy::No:
            return no;
        case AnswerPolicy::Ask:
            break;
    }
    // Before the prompt, whatever was shown on standard output must be on the screen.
    out_ << std::flush;
    err_ << prompt << "[y/N] " << std::flush;
    const auto line = os::ReadStdinLine();
    return line && (*line == "y" || *line == "Y") ? DialogResult::Yes : no;
}

}  // namespace ks::cli
