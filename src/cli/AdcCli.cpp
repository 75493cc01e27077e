/*
 * Runs the ADC channel poll from the command line and turns its callbacks into a text grid or JSON
 * lines. The options are read and checked before the port is opened; RunChannelPoll then drives a
 * TextPollView, which counts the passes, keeps the last whole one and ends the poll by aborting
 * the link. Once the poll is over, what the view and the poll state recorded decides the exit
 * code. The grid is printed only then, while JSON goes out pass by pass.
 */
#include <algorithm>
#include <array>
#include <exception>
#include <locale>
#include <optional>
#include <ostream>
#include <string>

#include "AdcJson.h"
#include "CliCommands.h"
#include "CliOptions.h"
#include "CommandLink.h"
#include "CommandOptions.h"
#include "ErrorJson.h"
#include "NumberOptions.h"
#include "commands/ChannelPoll.h"
#include "line/AbortEvent.h"
#include "line/Link.h"
#include "line/PortTable.h"
#include "modbus/ModbusExchange.h"
#include "text/ChannelGridText.h"
#include "text/CommandMessage.h"
#include "text/FailureDetail.h"
#include "text/StatusText.h"

namespace ks::cli {
namespace {

// The limits and choices quoted here repeat the checks in ReadAdcOption, so a change to one needs
// the same change in the other.
constexpr const char* AdcHelp =
    "usage: ks7342 adc [--port COMn] [--address N] [--baud B] [--passes K]\n"
    "                  [--stat current|mean|noise] [--buffer N] [--cut on|off] [--json]\n"
    "                  [--timeout MS] [--trace]\n"
    "\n"
    "Polls the instrument's 16 measuring channels as the ADC check window does and prints\n"
    "the window's grid after the last pass: a title row, then one row per channel with the\n"
    "ready flag, the block checksum verdict, the status bits and the three values, the\n"
    "cells separated by tabs. Values between 0.00009 and 0.1 in magnitude are marked\n"
    "\"(!!!)\" in the current readings.\n"
    "\n"
    "  --port COMn    serial port, COM1..COM32 (default: the saved choice, else COM6),\n"
    "                 a device path such as /dev/ttyUSB0, or tcp://HOST:PORT,\n"
    "                 rfc2217://HOST:PORT\n"
    "  --address N    the instrument's Modbus address, 1..254 (default 1)\n"
    "  --baud B       2400, 4800, 9600, 19200, 38400, 57600 or 115200\n"
    "                 (default: the saved choice, else 2400)\n"
    "  --timeout MS   how long to wait for each reply, its time on the line included,\n"
    "                 1..1728 ms (default 1728)\n"
    "  --passes K     passes over the 16 channels, 1..1000000 (default 1)\n"
    "  --stat S       current readings, mean or noise (peak to peak) over the history\n"
    "                 (default current)\n"
    "  --buffer N     how many readings the statistics use, 1..50 (default 50); as in the\n"
    "                 window's field, more counts as 50 and 0 as 1\n"
    "  --cut on|off   first write the 16 sensor-break switches all on or all off\n"
    "  --json         instead of the grid, one JSON object per pass, as each pass ends:\n"
    "                 pass, time, ok, statistic, readings, and per channel ready,\n"
    "                 checksum_ok, status (the byte) and the three values, in full\n"
    "                 rather than rounded to the grid's 7 decimals; a pass that failed\n"
    "                 has error instead of the channels, and a poll that could not start\n"
    "                 gives {\"error\": {\"code\", \"message\", \"detail\"}} alone\n"
    "  --trace        every frame on standard error, as ks7342-sim logs it\n"
    "\n"
    "Exit status: 0 the last pass read every channel (and the switches were written when\n"
    "asked for), 1 it did not (the reason is on standard error), 2 usage error.\n";

// The user's decimal separator, from the environment's numeric locale.
std::string LocaleDecimalSeparator() {
    try {
        return std::string(1, std::use_facet<std::numpunct<char>>(std::locale("")).decimal_point());
    } catch (const std::exception&) {
        // A locale that names nothing installed: the classic one.
        return ".";
    }
}

// A poll of a set number of passes, each pass as JSON as it ends, or the last one as the
// window's grid in text once the poll is over.
class TextPollView : public ChannelPollView {
  public:
    // With `json`, each pass goes there as it ends.
    TextPollView(Link& link, const LineChoice& line, int passes, int statistic,
                 std::string bufferSize, bool cut, std::ostream* json)
        : link_(link),
          line_(line),
          passes_(passes),
          statistic_(statistic),
          bufferSize_(std::move(bufferSize)),
          cut_(cut),
          json_(json) {}

    // The grid is printed from the last whole pass, once the poll is over.
    void ClearReadings() override {}
    // Single channels are passed over, since PassRead hands over the whole pass at once.
    void ChannelRead(int, const ChannelReading&) override {}
    void SetCellColour(CellColour) override {}
    // The last value set outlives the poll: RunAdcCli takes a hidden grid as the sign that the
    // last pass failed.
    void SetGridVisible(bool visible) override { visible_ = visible; }
    void SetBufLen(std::int32_t) override {}
    int BufferSizeValue() override {
        // The text may hold any number from 0 to 99, as on the command line; text that is no such
        // number counts as the smallest buffer.
        const auto value = ParseBoundedInteger(bufferSize_, 0, 99);
        return value ? static_cast<int>(*value) : MinBufSize;
    }
    void SetBufferSizeValue(int value) override {
        // Stored as text again, so that the next BufferSizeValue returns the clamped number. With
        // the range 1 to 50 that the help text gives, 75 becomes "50" and 0 becomes "1".
        bufferSize_ = std::to_string(std::clamp(value, MinBufSize, MaxBufSize));
    }
    int SelectedStatistic() override { return statistic_; }
    bool CutEnabled() override { return cut_; }
    void ProcessMessages() override {}
    // Only a pass that was read replaces the kept one, so after a failed pass lastPass_ still
    // holds the good pass before it, or nothing.
    void PassRead(const PassReading& pass) override { lastPass_ = pass; }
    // Closes one pass, failed or not. A pass that did not fail must have come through PassRead
    // first, because its JSON is built by dereferencing lastPass_.
    void PassEnded() override {
        // Counted before the output, so the JSON numbers its passes from 1.
        ++passesDone_;
        if (json_ != nullptr) {
            // The window's check shows no box for a failed read: no message, only the line's.
            *json_ << (passFailed_ ? AdcFailedPassJson(passesDone_,
                                                       ErrorJson({{}, failure_, failedStatus_}))
                                   : AdcPassJson(passesDone_, statistic_, *lastPass_))
                   << '\n'
                   << std::flush;
        }
        // The mark belongs to one pass. The failure text and status stay, for RunAdcCli to report
        // after the poll.
        passFailed_ = false;
        // The poll has no pass limit of its own here; aborting the link is what stops it. With
        // --passes 3 the third call finds 3 >= 3 and aborts.
        if (passesDone_ >= passes_) link_.Abort();
    }
    // A line that has hung up stays so: polling it on would only fail again and again.
    void PassFailed(const ExchangeResult& read) override {
        // Only noted here; PassEnded writes the failed pass out and clears the mark.
        passFailed_ = true;
        failure_ = ExchangeFailureDetail(read, line_);
        failedStatus_ = read.status;
        // Other faults leave the link alone, so the number of passes still decides when the poll
        // ends.
        if (read.fault != ExchangeFault::LineHungUp) return;
        lineHungUp_ = true;
        link_.Abort();
    }

    bool GridVisible() const { return visible_; }
    bool LineHungUp() const { return lineHungUp_; }
    // What the last failed channel read ran into.
    const std::string& Failure() const { return failure_; }

    // The title row, then a row per channel, its cells in the user's decimal separator; the row
    // titles without their leading blanks.
    void Print(std::ostream& out) const {
        // The titles are copied into a row of cells so that PrintRow serves them as well as the
        // channels.
        GridRowCells titles;
        std::copy(GridColumnTitles.begin(), GridColumnTitles.end(), titles.begin());
        PrintRow(out, titles);
        const std::string separator = LocaleDecimalSeparator();
        for (int channel = 0; channel < ChannelCount; ++channel) {
            // When no pass was read the cells are empty, yet each channel still gets its titled
            // row.
            GridRowCells row =
                lastPass_ ? GridRowTexts(lastPass_->channels[channel], separator) : GridRowCells{};
            const std::string title = ChannelRowTitle(channel);
            // For a title of blanks alone the search gives npos, which substr would reject with an
            // exception; capped at the title's size, it gives an empty text instead.
            row[0] = title.substr(std::min(title.find_first_not_of(' '), title.size()));
            PrintRow(out, row);
        }
    }

  private:
    static void PrintRow(std::ostream& out, const GridRowCells& row) {
        out << row[0];
        // Starts at the second column, so tabs stand between cells and none ends the row.
        for (int column = 1; column < GridColumnCount; ++column) out << '\t' << row[column];
        out << '\n';
    }

    // Held by reference, so the link must outlive the view.
    Link& link_;
    LineChoice line_;
    int passes_;
    int statistic_;
    std::string bufferSize_;
    bool cut_;
    // Null means text output: PassEnded then writes nothing and the caller prints the grid.
    std::ostream* json_;
    int passesDone_ = 0;
    // True from PassFailed until the PassEnded that closes the same pass.
    bool passFailed_ = false;
    std::string failure_;
    StatusCode failedStatus_ = StatusOk;
    // Starts true, so only a poll that hides the grid and leaves it hidden counts as failed.
    bool visible_ = true;
    bool lineHungUp_ = false;
    // Empty until a first pass has been read whole.
    std::optional<PassReading> lastPass_;
};

// The adc command's choices with their defaults; the parts shared with other commands sit in link.
struct AdcOptions {
    LinkOptions link = DefaultLinkOptions();
    int passes = 1;
    int statistic = StatisticCurrent;
    // Kept as text because the view stands in for the window's edit field, which holds text too.
    std::string bufferSize = "50";
    // Three states: absent leaves the sensor-break switches alone, while on and off both have them
    // written.
    std::optional<bool> cut;
    bool json = false;
};

// Takes only the names that RunAdcCli's filter lets through. The last branches treat whatever is
// left as --cut, so a new option needs its own branch here and its name in that filter.
std::optional<UsageError> ReadAdcOption(const std::string& name, ArgReader& reader,
                                        AdcOptions& options) {
    // Handled before TakeValue, which would otherwise take the next argument as the flag's value.
    if (name == "--json") {
        if (reader.HadInlineValue()) return UsageError{name + " takes no value"};
        options.json = true;
        return std::nullopt;
    }
    const std::optional<std::string> value = reader.TakeValue();
    if (!value) return UsageError{name + " needs a value"};
    if (name == "--passes") {
        // The upper bound also keeps the cast to int below within range.
        const auto passes = ParseBoundedInteger(*value, 1, 1'000'000);
        if (!passes)
            return UsageError{"--passes takes a number from 1 to 1000000, not '" + *value + "'"};
        options.passes = static_cast<int>(*passes);
    } else if (name == "--stat") {
        if (*value == "current") {
            options.statistic = StatisticCurrent;
        } else if (*value == "mean") {
            options.statistic = StatisticMean;
        } else if (*value == "noise") {
            options.statistic = StatisticNoise;
        } else {
            return UsageError{"--stat takes current, mean or noise, not '" + *value + "'"};
        }
    } else if (name == "--buffer") {
        // What the window's two-character field can hold; the poll brings it into range.
        if (value->size() > 2 || !ParseBoundedInteger(*value, 0, 99)) {
            return UsageError{"--buffer takes a number from 1 to 50, not '" + *value + "'"};
        }
        options.bufferSize = *value;
    } else if (*value == "on" || *value == "off") {
        options.cut = *value == "on";
    } else {
        return UsageError{"--cut takes on or off, not '" + *value + "'"};
    }
    return std::nullopt;
}

}  // namespace

int RunAdcCli(const CommandArgs& args, std::ostream& out, std::ostream& err) {
    AdcOptions options;
    const auto readOwn = [&options](const std::string& name, ArgReader& reader,
                                    std::optional<UsageError>& error) {
        // False tells ReadCommandOptions that the name is not one of this command's own.
        if (name != "--passes" && name != "--stat" && name != "--buffer" && name != "--cut" &&
            name != "--json") {
            return false;
        }
        error = ReadAdcOption(name, reader, options);
        return true;
    };
    // A value here means that the run ends at once with that exit code.
    if (const auto exit =
            ReadCommandOptions("adc", AdcHelp, args, options.link, readOwn, out, err)) {
        return *exit;
    }

    // The view and the poll work with a single address, so a list is refused before the port is
    // touched.
    if (options.link.addresses.size() > 1) {
        return RefuseRun("adc", "--address takes one address here, not a list", ExitUsage,
                         options.json, out, err);
    }
    // The poll reads; no instrument answers a broadcast. Nothing is opened or sent.
    if (options.link.Address() == BroadcastAddress) {
        err << BroadcastReadRefusedText << '\n';
        if (options.json) {
            out << FailedRunJson({BroadcastReadRefusedText, {}, std::nullopt}) << '\n';
        }
        return ExitFailed;
    }

    const int portIndex = options.link.portIndex;
    CommandLink commandLink(options.link, err);
    Link& link = commandLink.Get();
    // OpenPort itself only says yes or no; the reason is taken from the port's record.
    if (!link.OpenPort(portIndex, options.link.baud)) {
        const PortRecord& record = link.Ports().Record(portIndex);
        const ErrorReport error{StatusText(record.status), PortOpeningDetail(record, portIndex),
                                record.status};
        err << error.text << '\n' << error.detail << '\n';
        if (options.json) out << FailedRunJson(error) << '\n';
        return ExitFailed;
    }
    const LineChoice line{portIndex, options.link.Address(), options.link.baud,
                          options.link.remote ? options.link.remote->Text() : std::string(),
                          options.link.device.value_or("")};
    // The output pointer doubles as the JSON switch.
    TextPollView view(link, line, options.passes, options.statistic, options.bufferSize,
                      options.cut.value_or(false), options.json ? &out : nullptr);
    // Declared outside the block below because CutChanged is read after the guards are gone.
    ChannelPollState state;
    {
        // The two guards live only as long as the poll and end in reverse order, the abort event
        // before the ports, ahead of the verdict below.
        OpenedPortsGuard ports(link);
        AbortEventScope io(link);
        // A request to the poll to write the switches; still set afterwards, it means they were
        // not written.
        if (options.cut) state.CutChanged = true;
        RunChannelPoll(link, state, options.link.Address(), view);
    }

    // Tested before the grid, so that a hang-up gets its own message. The view knows only of
    // hang-ups met by a channel read; the link's flag covers the others.
    if (view.LineHungUp() || link.LineHungUp()) {
        err << "ks7342 adc: the line has hung up (the port's device went away); polling stopped\n";
        if (!view.Failure().empty()) err << view.Failure() << '\n';
        return ExitFailed;
    }
    if (!view.GridVisible()) {
        err << "ks7342 adc: a channel read of the last pass got no valid reply\n";
        if (!view.Failure().empty()) err << view.Failure() << '\n';
        return ExitFailed;
    }
    // With --json every pass has already been written as it ended.
    if (!options.json) view.Print(out);
    // Checked after the printing, so good readings are shown even when the switches fail the run.
    if (options.cut && state.CutChanged) {
        return RefuseRun("adc", "the sensor-break switches were not written", ExitFailed,
                         options.json, out, err);
    }
    return ExitOk;
}

}  // namespace ks::cli
