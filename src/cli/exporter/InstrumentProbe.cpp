/*
 * Takes one clock reading from an admitted target and turns its outcome into a ProbeResult.
 * ProbeInstrument copies the target's link options, fills in address, speed and reply deadline,
 * and passes the link to RunClockRead with a ProbeHost in place of a user. The budget sets both
 * the reply deadline and the kind of read. If no clock was read, the first error kept by the host
 * becomes the failure's status and text.
 */
#include "exporter/InstrumentProbe.h"

#include <algorithm>
#include <sstream>

#include "CommandLink.h"
#include "commands/CommandHost.h"

namespace ks::cli::exporter {
namespace {

constexpr std::chrono::milliseconds ShortestReplyDeadline{100};

// A host that answers every question No and keeps the first error: a probe asks nothing of
// anyone, and the only question the clock read could ask would be one before a write.
class ProbeHost final : public CommandHost {
  public:
    explicit ProbeHost(LineChoice line) : line_(std::move(line)) {}

    DialogResult MessageDlg(const std::string& text, DialogKind kind, unsigned) override {
        if (kind == DialogKind::Error) ShowError({text, {}, std::nullopt});
        return DialogResult::No;
    }
    // Later errors are dropped, so the failure reported is the one that came first.
    void ShowError(const ErrorReport& error) override {
        if (!error_) error_ = error;
    }
    LineChoice SelectedLine() override { return line_; }
    void HideGauge() override {}
    void SetMainWindowEnabled(bool) override {}
    void FocusMainWindow() override {}

    const std::optional<ErrorReport>& Error() const { return error_; }

  private:
    LineChoice line_;
    std::optional<ErrorReport> error_;
};

std::string OneLine(std::string text) {
    for (char& c : text) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    return text;
}

}  // namespace

ProbeResult ProbeInstrument(const AdmittedTarget& target, int address, std::int32_t baud,
                            std::chrono::milliseconds budget) {
    const auto started = std::chrono::steady_clock::now();
    LinkOptions options = target.link;
    options.addresses = {address};
    options.baud = baud;
    // A budget of 240 ms gives a third of 80 ms, which is raised to 100; a long budget is held at
    // ReplyDeadlineDuration.
    options.timeout = std::clamp(budget / 3, ShortestReplyDeadline, ReplyDeadlineDuration);
    std::ostringstream noTrace;
    CommandLink commandLink(options, noTrace);
    ProbeHost host({options.portIndex, address, baud,
                    options.remote ? options.remote->Text() : std::string(),
                    options.device.value_or("")});

    ProbeResult result;
    // 11499 ms gets the quick read, 11500 ms the converging one.
    result.quick = budget < ConvergingReadNeed;
    ClockReadOptions read;
    read.quick = result.quick;
    const ClockReadOutcome outcome = RunClockRead(commandLink.Get(), host, read);
    result.hostClock = ReadHostClock();
    result.success = outcome.read;
    result.reading = outcome.reading;
    if (!outcome.read) {
        // A read may fail without the host having been told of an error; the stand-by text then
        // has no status, so failureStatus becomes -1.
        const ErrorReport error =
            host.Error().value_or(ErrorReport{"the clock was not read", {}, {}});
        result.failureStatus = error.status.value_or(-1);
        result.failure = OneLine(error.text) + (error.detail.empty() ? "" : ": " + error.detail);
    }
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return result;
}

}  // namespace ks::cli::exporter
