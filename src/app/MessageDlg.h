#pragma once

#include <string>

#include "commands/CommandHost.h"

class QWidget;

namespace ks {

// The modal message box the commands talk through: titled by its kind ("Confirm", "Error",
// "Information") and showing the buttons of `buttons`. The box takes input even while `parent`
// is disabled for a command. Returns the button pressed; closing the box counts as the
// escape button (Cancel, else No, else OK). A `detail` (which device, what went wrong, the fix)
// is the box's detailed text, shown when the operator asks for it; the text stays as it is.
DialogResult MessageDlg(const std::string& text, DialogKind kind, unsigned buttons,
                        QWidget* parent = nullptr, const std::string& detail = {});

}  // namespace ks
