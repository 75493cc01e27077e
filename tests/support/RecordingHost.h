#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "commands/CommandHost.h"
#include "line/Link.h"

namespace ks::test {

// A command's host that writes down every step a command takes on it, answers questions as
// scripted, and notes at each dialog whether the port is open and the I/O context exists.
class RecordingHost : public CommandHost {
  public:
    struct Dialog {
        std::string text;
        DialogKind kind;
        unsigned buttons;
        bool portOpen;
        bool ioContextExists;
    };

    int portIndex = 0;
    int deviceNumber = 1;
    std::int32_t baud = 115200;
    // The link the command runs on, to note at each dialog whether its port is open.
    const Link* link = nullptr;
    std::vector<DialogResult> answers;  // taken in order; Yes when they run out
    std::vector<std::string> steps;     // "dialog", "hide gauge", "disable", "enable", "focus"
    std::vector<Dialog> dialogs;
    // Runs at each dialog, before it is answered.
    std::function<void(const Dialog&)> onDialog;

    DialogResult MessageDlg(const std::string& text, DialogKind kind, unsigned buttons) override;
    LineChoice SelectedLine() override { return {portIndex, deviceNumber, baud, {}, {}}; }
    void HideGauge() override { steps.push_back("hide gauge"); }
    void SetMainWindowEnabled(bool enabled) override {
        steps.push_back(enabled ? "enable" : "disable");
    }
    void FocusMainWindow() override { steps.push_back("focus"); }
    // Pauses for real, so that a command aimed at the wall clock meets it.
    void Pause(std::chrono::microseconds duration) override {
        pauses.push_back(duration);
        CommandHost::Pause(duration);
    }
    std::vector<std::chrono::microseconds> pauses;

    // The texts of the error dialogs, in order.
    std::vector<std::string> Errors() const;

  private:
    std::size_t answered_ = 0;
};

}  // namespace ks::test
