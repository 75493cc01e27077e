/*
 * Reads the instrument's clock and prints its offset from the computer's clock, as text or JSON.
 * RunClockCli reads the options, then does a single read itself or, for several addresses, hands
 * over to ReadEach, which reports address by address into one table or array. Both get their
 * reading from RunClockRead and run with the No policy, so no question waits for an operator. JSON
 * results and the single text report also state the condition of the computer's clock, since the
 * offset is measured against it.
 */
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
#include "HostClockReport.h"
#include "NumberOptions.h"
#include "commands/ClockReadCommand.h"
#include "line/Link.h"

namespace ks::cli {
namespace {

// The times quoted follow from one halving a second. At 9600 bit/s the first bracket of 11 ms
// takes about a second, then four halvings give 5.5, 2.75, 1.38 and 0.69 ms: below 1 ms after
// about 5 s. At 2400, 44 ms needs six halvings, about 7 s, which still fits in the 8 s. The
// figures are plain text, so a change to the reading method or its limits has to be carried over
// here.
constexpr const char* ClockHelp =
    "usage: ks7342 clock [--port COMn] [--address N] [--baud B] [--precision MS | --quick]\n"
    "                    [--timeout MS] [--json] [--trace]\n"
    "\n"
    "Reads the instrument's clock to the millisecond: reads it until its seconds change and\n"
    "places that change on this computer's clock between the two reads that straddle it;\n"
    "then, since the next change comes one second later, aims one read a second at the\n"
    "middle of that span and halves it by what the reply shows, until the offset is known\n"
    "to --precision or 8 s have passed (about 5 s to 1 ms at 9600 bit/s).\n"
    "Prints the instrument's time, the computer's, the offset between them with its\n"
    "uncertainty, the last setting, the correction code in force and the drift since the\n"
    "last setting, with what that uncertainty allows it to be off by (much, just after a\n"
    "setting), and the exchanges and time the read took.\n"
    "\n"
    "  --port COMn    serial port, COM1..COM32 (default: the saved choice, else COM6),\n"
    "                 a device path such as /dev/ttyUSB0, or tcp://HOST:PORT,\n"
    "                 rfc2217://HOST:PORT\n"
    "  --address N    the instrument's Modbus address, 1..254 (default 1), or a list of\n"
    "                 them such as 1,3,5-9, read one after another into a table\n"
    "  --baud B       2400, 4800, 9600, 19200, 38400, 57600 or 115200\n"
    "                 (default: the saved choice, else 2400)\n"
    "  --precision MS the uncertainty to narrow the offset to, 0.1..1000 ms (default 1); the\n"
    "                 line's own timing may leave it wider after 8 s\n"
    "  --quick        only the first bracket: the offset to about one exchange (+-11 ms at\n"
    "                 9600 bit/s, +-44 ms at 2400) in about a second\n"
    "  --timeout MS   how long to wait for each reply, its time on the line included,\n"
    "                 1..1728 ms (default 1728)\n"
    "  --json         one JSON object: instrument_time, host_time, offset_ms (positive: the\n"
    "                 instrument is ahead), uncertainty_ms, last_setting, correction_code,\n"
    "                 drift_ppm, drift_uncertainty_ppm, reads (exchanges used), seconds\n"
    "                 (time taken); for a list, an array of them, with port, address and\n"
    "                 error where an address failed; a read that fails gives\n"
    "                 {\"error\": {\"code\", \"message\", \"detail\"}} instead\n"
    "  --trace        every frame on standard error, as ks7342-sim logs it\n"
    "\n"
    "Exit status: 0 the clock was read (at every address of a list), 1 it was not (not set,\n"
    "stopped, no reply; the reason is on standard error), 2 usage error.\n";

// The common start of a JSON result, used for single reads and for list entries, failed ones
// included, so that they identify the line and address in the same way.
JsonObject ReadingJson(const LinkOptions& line, int address) {
    JsonObject object;
    AddPortAndAddress(object, line, address);
    return object;
}

// Each address in turn, into one table.
int ReadEach(const LinkOptions& line, const ClockReadOptions& options, bool json, std::ostream& out,
             std::ostream& err) {
    // Shared by the two lambdas below: readOne can return just a bool, so it leaves the reading
    // here for report. That relies on report running for an address before the next one is read.
    // After a failure report uses `at` instead, as this holds no valid reading then.
    ClockReadOutcome outcome;
    // The offsets are against the computer's clock: each entry says what it was.
    const HostClockState hostClock = ReadHostClock();
    const auto readOne = [&](Link& link, CliHost& host, const LinkOptions&) {
        outcome = RunClockRead(link, host, options);
        return outcome.read;
    };
    std::vector<std::string> objects;
    // Headed at the first row, so that a port that does not open shows its message alone.
    bool headed = false;
    const auto report = [&](const AddressOutcome& at) {
        if (!json && !headed) {
            out << ClockTableHeader() << '\n';
            headed = true;
        }
        if (json) {
            JsonObject object = ReadingJson(line, at.address);
            if (at.ok) {
                AddClockReading(object, outcome.reading);
            } else {
                AddError(object, at);
            }
            // Failed entries get it too. It is the state taken once before the first address, so
            // the entries of one list agree.
            AddHostClock(object, hostClock);
            // Kept until the loop ends, because the objects are printed together as one array;
            // text rows go out as they come.
            objects.push_back(object.ToString());
        } else if (at.ok) {
            // Flushed row by row, since the next address may take seconds and the operator should
            // see this result meanwhile.
            out << ClockTableRow(at.address, outcome.reading) << '\n' << std::flush;
        } else {
            out << ClockTableFailedRow(at.address, at.failure) << '\n' << std::flush;
        }
    };
    const ListRun run = RunAtEachAddress(line, AnswerPolicy::No, out, readOne, report, err);
    if (json) PrintListJson(run, objects, out);
    return ListExitCode("clock", run, err);
}

}  // namespace

int RunClockCli(const CommandArgs& args, std::ostream& out, std::ostream& err) {
    LinkOptions line = DefaultLinkOptions();
    bool json = false;
    ClockReadOptions options;
    bool precisionGiven = false;
    // Handles the options that belong to this command alone. Like ReadLinkOption, it returns true
    // for a name it knows even when the value is bad, and reports that through `error`; false
    // means the name is not its own.
    const auto readOwn = [&](const std::string& name, ArgReader& reader,
                             std::optional<UsageError>& error) {
        if (IsFlag(name, reader, "--json", nullptr)) {
            json = true;
        } else if (IsFlag(name, reader, "--quick", nullptr)) {
            options.quick = true;
        } else if (name == "--precision") {
            const auto value = reader.TakeValue();
            // A missing value and an unusable one both end as an empty `ms`, so a bare --precision
            // at the end and --precision 5000 give the same message.
            const auto ms = value ? ParseBoundedDecimal(*value, 0.1, 1000) : std::nullopt;
            if (!ms) {
                error = UsageError{"--precision takes 0.1 to 1000 ms"};
            } else {
                options.precisionMs = *ms;
                // Recorded separately because the number alone cannot show that it was asked for:
                // --precision 1 equals the documented default, yet still conflicts with --quick.
                precisionGiven = true;
            }
        } else {
            return false;
        }
        return true;
    };
    // A value here means the run is over, and it is the exit status. The test is for presence, so
    // a status of ExitOk, which is 0, ends the command too.
    if (const auto exit = ReadCommandOptions("clock", ClockHelp, args, line, readOwn, out, err)) {
        return *exit;
    }
    // Checked after the whole command line is read, so the order of the two options does not
    // matter, and a --json that comes last is already known.
    if (options.quick && precisionGiven) {
        return RefuseRun("clock", "--quick and --precision exclude each other", ExitUsage, json,
                         out, err);
    }
    // The count decides, not how the addresses were written: a single address takes the path below
    // and gives one JSON object rather than an array.
    if (line.addresses.size() > 1) return ReadEach(line, options, json, out, err);

    CommandLink commandLink(line, err);
    // A reference obtained from commandLink, which therefore has to stay in scope until the read
    // is done.
    Link& link = commandLink.Get();
    CliHost host(line, AnswerPolicy::No, out, err);
    const ClockReadOutcome outcome = RunClockRead(link, host, options);
    if (!outcome.read) {
        if (json) {
            // The host has already written any error it was shown to standard error; this repeats
            // the first one as JSON on standard output. The fallback covers a read that failed
            // without showing an error.
            out << FailedRunJson(host.FirstError().value_or(OwnError("the clock was not read")))
                << '\n';
        }
        return ExitFailed;
    }
    if (json) {
        JsonObject object = ReadingJson(line, line.Address());
        AddClockReading(object, outcome.reading);
        // Asked for after the read, so it describes the computer's clock as the result is printed;
        // ReadEach asks before its first read.
        AddHostClock(object, ReadHostClock());
        out << object.ToString() << '\n';
    } else {
        PrintClockReading(out, outcome.reading);
        out << "computer clock    " << HostClockText(ReadHostClock()) << '\n';
    }
    return ExitOk;
}

}  // namespace ks::cli
