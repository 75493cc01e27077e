/*
 * Reads the clock once at each address of a range and prints those that answered, as a table or a
 * JSON array. RunScanCli settles the options first, then opens the link and runs ScanAddresses
 * inside RunCommandFrame; the function it passes there carries the results out through answers,
 * scanned and lineGone. Printing starts only after the frame has returned. The exit status depends
 * on those three alone: a scan that never ran, a line that hung up and a scan without answers all
 * fail.
 */
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "AddressLoop.h"
#include "CliCommands.h"
#include "CliHost.h"
#include "ClockReadingText.h"
#include "CommandLink.h"
#include "CommandOptions.h"
#include "ErrorJson.h"
#include "JsonArray.h"
#include "JsonText.h"
#include "NumberOptions.h"
#include "commands/BusScan.h"
#include "commands/CommandFrame.h"
#include "line/Link.h"
#include "platform/Terminal.h"
#include "text/CommandMessage.h"

namespace ks::cli {
namespace {

constexpr const char* ScanHelp =
    "usage: ks7342 scan [--port COMn] [--baud B] [--from N] [--to N] [--timeout MS] [--json]\n"
    "                   [--trace]\n"
    "\n"
    "Finds the instruments on the line: reads the clock once at each address from --from to\n"
    "--to with a short reply deadline, and lists the addresses that answered with their\n"
    "clocks and their offsets from this computer's clock. One read places an offset within\n"
    "about half a second; 'ks7342 clock --address N' reads it to the millisecond.\n"
    "\n"
    "  --port COMn    serial port, COM1..COM32 (default: the saved choice, else COM6),\n"
    "                 a device path such as /dev/ttyUSB0, or tcp://HOST:PORT,\n"
    "                 rfc2217://HOST:PORT\n"
    "  --baud B       2400, 4800, 9600, 19200, 38400, 57600 or 115200\n"
    "                 (default: the saved choice, else 2400)\n"
    "  --from N       the first address, 1..254 (default 1)\n"
    "  --to N         the last address, 1..254 (default 247, the last an instrument may have)\n"
    "  --timeout MS   how long an instrument may take to answer beyond the frames' own time\n"
    "                 on the line, 1..1728 ms (default 100)\n"
    "  --json         an array of objects: port, address, instrument_time, offset_ms,\n"
    "                 uncertainty_ms, correction_code (the times null for a clock not set,\n"
    "                 and for a clock word that is no real date, with error saying so)\n"
    "  --trace        every frame on standard error, as ks7342-sim logs it\n"
    "\n"
    "While it runs, a progress line shows on standard error when that is a terminal and\n"
    "frames are not traced there.\n"
    "\n"
    "Exit status: 0 an instrument answered, 1 none did or the port did not open, 2 usage\n"
    "error.\n";

// The longest progress text, "scanning 100..254: address 254, 155 answered", has 44 characters. A
// text beyond this width would not be cut, but a shorter one after it could leave its tail on the
// screen.
constexpr std::size_t ProgressWidth = 60;

// Both ends are scanned. They are checked one by one as they are read, and against each other only
// after all options are in, since either may come first.
struct ScanOptions {
    int from = 1;
    int to = HighestScannedAddress;
    bool json = false;
};

// Serves --from and --to alike; any name other than --from sets the upper end, so the caller must
// pass only these two.
std::optional<UsageError> ReadScanOption(const std::string& name, ArgReader& reader,
                                         ScanOptions& options) {
    const std::optional<std::string> value = reader.TakeValue();
    if (!value) return UsageError{name + " needs a value"};
    const auto address = ParseBoundedInteger(*value, 1, 254);
    if (!address) return UsageError{name + " takes an address from 1 to 254, not '" + *value + "'"};
    (name == "--from" ? options.from : options.to) = static_cast<int>(*address);
    return std::nullopt;
}

// "2024-05-01 12:00:00": the instrument's clock holds whole seconds.
std::string ShownSecond(TDateTime value) {
    // Ten characters of date, a space and eight of time make 19; the rest of the shown time is
    // dropped.
    return ShownTime(value).substr(0, 19);
}

std::string AnswerRow(const ScanAnswer& answer) {
    char row[160];
    // A clock that was never set is told apart first, because it is a normal state with its own
    // wording and not a faulty word.
    if (!HoldsTime(answer.clock.word)) {
        std::snprintf(row, sizeof row, "%7d  clock not set", answer.address);
        return row;
    }
    // Never shown as a date: an impossible word has none.
    if (const CommandFailure word = ClockWordFailure(answer.clock.word); word.Failed()) {
        std::snprintf(row, sizeof row, "%7d  ", answer.address);
        // The message is joined as a string, so the size of row does not limit its length.
        return row + CommandMessageText(word);
    }
    const CoarseOffset offset = OffsetOfOneRead(answer.clock);
    // The widths match the heading that RunScanCli prints: 7 for the address, 19 for the time, two
    // spaces between.
    std::snprintf(row, sizeof row, "%7d  %-19s  %s", answer.address,
                  ShownSecond(answer.clock.value).c_str(),
                  SecondsOffsetText(offset.offsetMs, offset.uncertaintyMs).c_str());
    return row;
}

// Uses the same word check as AnswerRow but keeps every key in place: a clock without a usable
// time gives nulls, so array members can be read alike.
std::string AnswerJson(const LinkOptions& line, const ScanAnswer& answer) {
    JsonObject object;
    AddPortAndAddress(object, line, answer.address);
    const CommandFailure word = ClockWordFailure(answer.clock.word);
    if (!word.Failed()) {
        const CoarseOffset offset = OffsetOfOneRead(answer.clock);
        object.Time("instrument_time", answer.clock.value)
            .Number("offset_ms", offset.offsetMs, 0)
            .Number("uncertainty_ms", offset.uncertaintyMs, 0);
    } else {
        object.Null("instrument_time").Null("offset_ms").Null("uncertainty_ms");
        // Only an impossible date counts as an error. A word that fails for another reason leaves
        // the nulls to speak for themselves.
        if (word.message == CommandMessage::InstrumentClockInvalid) {
            object.Raw("error", ErrorJson({CommandMessageText(word), {}, std::nullopt}));
        }
    }
    // Added for each answer, as the code is reported whether or not the time could be read from
    // the word.
    object.Integer("correction_code", answer.clock.code);
    return object.ToString();
}

}  // namespace

int RunScanCli(const CommandArgs& args, std::ostream& out, std::ostream& err) {
    LinkOptions line = DefaultLinkOptions();
    ScanOptions own;
    // Returns true for an option it has dealt with, even when its value was bad and error is set;
    // false leaves the name to the shared reader.
    const auto readOwn = [&own](const std::string& name, ArgReader& reader,
                                std::optional<UsageError>& error) {
        if (IsFlag(name, reader, "--json", nullptr)) {
            own.json = true;
            return true;
        }
        if (name != "--from" && name != "--to") return false;
        error = ReadScanOption(name, reader, own);
        return true;
    };
    if (const auto exit = ReadCommandOptions("scan", ScanHelp, args, line, readOwn, out, err)) {
        return *exit;
    }
    // The shared reader accepts --address for any command, so it has to be turned down here, or it
    // would be silently ignored.
    if (line.addressGiven) {
        return RefuseRun("scan", "the addresses to scan are --from and --to, not --address",
                         ExitUsage, own.json, out, err);
    }
    // Equal ends are allowed and scan a single address.
    if (own.from > own.to) {
        return RefuseRun(
            "scan",
            "--from " + std::to_string(own.from) + " is beyond --to " + std::to_string(own.to),
            ExitUsage, own.json, out, err);
    }

    line.addresses = {own.from};  // where the trace's first line says the scan begins
    // The deadline is worked out from the speed as well as the allowance, because the frames
    // themselves take longer on a slow line.
    CommandLink commandLink(
        line, ScanReplyDeadline(line.timeout.value_or(ScanReplyAllowance), line.baud), err);
    Link& link = commandLink.Get();
    CliHost host(line, AnswerPolicy::No, out, err);
    // Trace and progress share the error stream, and carriage returns would overwrite the logged
    // frames.
    const bool showProgress = os::StderrIsTerminal() && !line.trace;
    // Padded to one width, so that each line covers the one before without terminal codes.
    const auto showLine = [&err](const std::string& text) {
        // The closing carriage return puts the cursor back at the start, so whatever is printed
        // next overwrites the line. The min keeps the unsigned subtraction from wrapping when the
        // text is longer than the width.
        err << '\r' << text
            << std::string(ProgressWidth - std::min(text.size(), ProgressWidth), ' ') << '\r'
            << std::flush;
    };
    const auto progress = [&](int address, int answered) {
        showLine("scanning " + std::to_string(own.from) + ".." + std::to_string(own.to) +
                 ": address " + std::to_string(address) + ", " + std::to_string(answered) +
                 " answered");
    };
    std::vector<ScanAnswer> answers;
    bool scanned = false;
    bool lineGone = false;
    RunCommandFrame(link, host, [&](const LineChoice&) {
        ScanOutcome outcome = ScanAddresses(link, own.from, own.to,
                                            showProgress ? ScanProgress(progress) : ScanProgress());
        // Taken before the hang-up is looked at, so the instruments found up to then are still
        // listed.
        answers = std::move(outcome.answers);
        scanned = true;
        // An empty text writes 60 spaces, which wipes the progress line before any result or
        // message appears.
        if (showProgress) showLine({});
        if (!outcome.lineGone) return CommandFailure{};
        // The clock read met the line hung up: said in the words of a failed clock read, with
        // the line's detail, once for the whole scan.
        lineGone = true;
        return CommandFailure{CommandMessage::ClockReadFailed, 0, std::move(*outcome.lineGone)};
    });
    // The frame can return without calling the function, as when the port does not open. JSON
    // output is then a failure object instead of an array, so a reader can tell this from a scan
    // that found nothing.
    if (!scanned) {
        if (own.json) {
            out << FailedRunJson(host.FirstError().value_or(OwnError("the port did not open")))
                << '\n';
        }
        return ExitFailed;
    }

    const std::string where = "addresses " + std::to_string(own.from) + ".." +
                              std::to_string(own.to) + " on " + LineName(line);
    // The array is printed even when empty, so JSON output is complete after any scan that ran;
    // the table appears only if there is something in it.
    if (own.json) {
        std::vector<std::string> objects;
        for (const ScanAnswer& answer : answers) objects.push_back(AnswerJson(line, answer));
        out << JsonArray(objects) << '\n';
    } else if (!answers.empty()) {
        out << "address  instrument time      offset\n";
        for (const ScanAnswer& answer : answers) out << AnswerRow(answer) << '\n';
        out << answers.size() << (answers.size() == 1 ? " instrument" : " instruments")
            << " answered at " << where << '\n';
    }
    // Comes before the test for no answers, so that a lost line is not blamed on absent
    // instruments. It fails the run even if some had answered, because the rest of the range was
    // not scanned.
    if (lineGone) {
        err << "ks7342 scan: the line has hung up; the scan stopped\n";
        return ExitFailed;
    }
    if (answers.empty()) {
        // An instrument set to another speed hears only noise at this one and never answers.
        err << "ks7342 scan: no instrument answered at " << where << " at " << line.baud
            << " bit/s\n"
            << "an instrument set to another speed answers only at its own: try another --baud\n";
        return ExitFailed;
    }
    return ExitOk;
}

}  // namespace ks::cli
