/*
 * Records a command's dialogs together with the state of its link at that moment, and answers them
 * from the script in `answers`. Each dialog is stored before onDialog runs, so the callback sees
 * the finished record.
 */
#include "RecordingHost.h"

namespace ks::test {

DialogResult RecordingHost::MessageDlg(const std::string& text, DialogKind kind, unsigned buttons) {
    steps.push_back("dialog");
    const bool portOpen = link != nullptr && link->Ports().Opened() != 0;
    const bool ioContext = link != nullptr && link->AbortEvent() != os::InvalidEvent;
    dialogs.push_back({text, kind, buttons, portOpen, ioContext});
    if (onDialog) onDialog(dialogs.back());
    // A dialog with neither Yes nor No uses up no scripted answer.
    if ((buttons & (ButtonYes | ButtonNo)) == 0) {
        return (buttons & ButtonOK) != 0 ? DialogResult::OK : DialogResult::Cancel;
    }
    return answered_ < answers.size() ? answers[answered_++] : DialogResult::Yes;
}

std::vector<std::string> RecordingHost::Errors() const {
    std::vector<std::string> errors;
    for (const Dialog& d : dialogs) {
        if (d.kind == DialogKind::Error) errors.push_back(d.text);
    }
    return errors;
}

}  // namespace ks::test
