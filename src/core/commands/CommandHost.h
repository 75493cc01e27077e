#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "line/LineChoice.h"
#include "line/StatusCode.h"
#include "platform/Pause.h"

namespace ks {

enum class DialogKind { Confirmation, Error, Information };

// A set of buttons, as bits.
enum DialogButton : unsigned {
    ButtonYes = 1u << 0,
    ButtonNo = 1u << 1,
    ButtonOK = 1u << 2,
    ButtonCancel = 1u << 3,
    // Not a button: with Yes and No, No is the answer offered first (the default button).
    ButtonDefaultNo = 1u << 4,
};

enum class DialogResult { None, Yes, No, OK, Cancel };

// An error as a command reports it. `text` is the error box's; `detail` says which device, what
// went wrong on the line and, where there is one, the fix; `status` is the status code of the
// port or the exchange that failed, and none when the command refused what it read.
struct ErrorReport {
    std::string text;
    std::string detail;
    std::optional<StatusCode> status;
};

// What a window (or the command line) supplies to a command: its modal dialogs, its busy state
// and the operator's selections. Texts are UTF-8; a carriage return is a line break.
class CommandHost {
  public:
    virtual ~CommandHost() = default;

    virtual DialogResult MessageDlg(const std::string& text, DialogKind kind, unsigned buttons) = 0;

    // An error box with its one Cancel button: a face with room for the detail and the status
    // shows them beside the text, the window keeps its box as it is.
    virtual void ShowError(const ErrorReport& error) {
        MessageDlg(error.text, DialogKind::Error, ButtonCancel);
    }

    // The operator's line: port, instrument address and speed, read once per command.
    virtual LineChoice SelectedLine() = 0;

    // The busy state's steps, which each command calls in its own order.
    virtual void HideGauge() = 0;
    virtual void SetMainWindowEnabled(bool enabled) = 0;
    virtual void FocusMainWindow() = 0;

    // Something the operator should know that does not stop the command, such as a line found
    // at another speed than the one chosen.
    virtual void Notice(const std::string& /*text*/) {}

    // Lets `duration` pass before the command goes on. A window keeps painting meanwhile.
    virtual void Pause(std::chrono::microseconds duration) { os::PauseFor(duration); }
};

}  // namespace ks
