#pragma once

#include <string>

#include "commands/CommandHost.h"

class QWidget;

namespace ks {

// The modal message box the commands talk through: titled by its kind ("Confirm", "Error",
// "Information") and showing the buttons of `buttons`. The box takes input even while `parent`
// is disabled for a command. Returns the button pressed; closing the box counts as the
// escape button (Cancel, else No, else OK).
DialogResult MessageDlg(const std::string& text, DialogKind kind, unsigned buttons,
                        QWidget* parent = nullptr);

}  // namespace ks
