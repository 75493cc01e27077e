/*
 * Runs the drift report and, where confirmed, the write of a new correction code, for one
 * instrument or, report only, for a list of them. Options are read and checked first, then the
 * computer's clock is read and judged, and after that the line is used. That one clock state goes
 * into the run and the JSON alike. Under --json standard output carries the result alone, and the
 * report moves to standard error.
 */
#include <ostream>
#include <string>
#include <vector>

#include "AddressLoop.h"
#include "CliCommands.h"
#include "CliHost.h"
#include "CommandLink.h"
#include "CommandOptions.h"
#include "ErrorJson.h"
#include "HostClockReport.h"
#include "JsonText.h"
#include "commands/CorrectTimeCommand.h"
#include "line/Link.h"
#include "platform/Terminal.h"

namespace ks::cli {
namespace {

// ReadCommandOptions prints this for --help. The flags, JSON keys and exit statuses named here are
// produced further down, so a change to readOwn, OutcomeJson or the final returns has to be
// repeated in this text.
constexpr const char* CorrectTimeHelp =
    "usage: ks7342 correcttime [--port COMn] [--address N] [--baud B] [--yes | --no]\n"
    "                          [--unsynced-ok] [--json] [--timeout MS] [--trace]\n"
    "\n"
    "Measures how far the instrument's clock has drifted since it was last set, prints the\n"
    "report with the drift in ppm and the correction code that would cancel it, and writes\n"
    "that code to the instrument when confirmed.\n"
    "\n"
    "The drift is measured against this computer's clock: where the system says it is not\n"
    "synchronised, or that its estimated error exceeds 100 ms, the report says so and a code\n"
    "is written only with --unsynced-ok.\n"
    "\n"
    "  --port COMn    serial port, COM1..COM32 (default: the saved choice, else COM6),\n"
    "                 a device path such as /dev/ttyUSB0, or tcp://HOST:PORT,\n"
    "                 rfc2217://HOST:PORT\n"
    "  --address N    the instrument's Modbus address, 1..254 (default 1); with --no, a list\n"
    "                 of them such as 1,3,5-9, reported one after another\n"
    "  --baud B       2400, 4800, 9600, 19200, 38400, 57600 or 115200\n"
    "                 (default: the saved choice, else 2400)\n"
    "  --timeout MS   how long to wait for each reply, its time on the line included,\n"
    "                 1..1728 ms (default 1728)\n"
    "  -y, --yes      write the new code without asking\n"
    "  -n, --no       report only\n"
    "  --unsynced-ok  write even from a computer clock that is not synchronised\n"
    "Without either, a terminal is asked after the report; with no terminal nothing is\n"
    "written.\n"
    "  --json         one JSON object on standard output (the report goes to standard\n"
    "                 error): instrument_time, last_setting, difference_s, drift_ppm,\n"
    "                 current_code, offset_code, new_code, write_confirmed, written,\n"
    "                 host_synchronised, host_error_ms; for a\n"
    "                 list, an array of them, with port, address and error where one failed;\n"
    "                 a failure gives {\"error\": {\"code\", \"message\", \"detail\"}}\n"
    "  --trace        every frame on standard error, as ks7342-sim logs it\n"
    "\n"
    "Exit status: 0 the report was made (and the code written when that was asked for),\n"
    "1 the command failed (the reason is on standard error), 2 usage error.\n";

// Meant for an outcome whose reported is true, which both callers check first. The host clock is
// taken from the outcome itself, while the failure object in ReportEach has to use the state read
// at the start.
JsonObject OutcomeJson(const LinkOptions& line, int address, const CorrectTimeOutcome& outcome) {
    JsonObject json;
    AddPortAndAddress(json, line, address)
        .Time("instrument_time", outcome.instrumentTime)
        .Time("last_setting", outcome.lastSetting)
        .Number("difference_s", outcome.differenceSeconds, 3)
        .Number("drift_ppm", outcome.driftPpm, 3)
        .Integer("current_code", outcome.currentCode)
        .Integer("offset_code", outcome.offsetCode)
        .Integer("new_code", outcome.newCode)
        .Boolean("write_confirmed", outcome.writeConfirmed)
        .Boolean("written", outcome.written);
    AddHostClock(json, outcome.hostClock);
    return json;
}

// Each address's report in turn, under a line naming the address; with --json the reports go to
// standard error and one array of the outcomes to standard output.
int ReportEach(const LinkOptions& line, const HostClockState& hostClock, bool json,
               std::ostream& out, std::ostream& err) {
    std::ostream& shown = json ? err : out;
    // Shared by the two lambdas: reportOne fills it for an address, and report then reads it if
    // that address succeeded. It is overwritten at the next address, so report turns it into text
    // at once.
    CorrectTimeOutcome outcome;
    const auto reportOne = [&](Link& link, CliHost& host, const LinkOptions& at) {
        // Flushed before the run, so the address is on show while its instrument is being read.
        shown << "address " << at.Address() << ":\n" << std::flush;
        outcome = RunCorrectTime(link, host, CorrectTimeOptions{hostClock});
        return outcome.reported;
    };
    std::vector<std::string> objects;
    const auto report = [&](const AddressOutcome& at) {
        if (json) {
            if (at.ok) {
                // Objects are kept as finished strings and printed together after the loop, which
                // makes standard output one array.
                objects.push_back(OutcomeJson(line, at.address, outcome).ToString());
            } else {
                // A failed address still gets its place in the array, with port, address, error
                // and the host clock, so one bad instrument does not drop out of the results.
                JsonObject object;
                AddError(AddPortAndAddress(object, line, at.address), at);
                AddHostClock(object, hostClock);
                objects.push_back(object.ToString());
            }
        }
        if (!at.ok) shown << "failed: " << at.failure << '\n';
        shown << '\n' << std::flush;
    };
    // The policy No goes with the check in RunCorrectTimeCli that a list comes with --no.
    const ListRun run = RunAtEachAddress(line, AnswerPolicy::No, shown, reportOne, report, err);
    if (json) PrintListJson(run, objects, out);
    return ListExitCode("correcttime", run, err);
}

}  // namespace

int RunCorrectTimeCli(const CommandArgs& args, std::ostream& out, std::ostream& err) {
    LinkOptions line = DefaultLinkOptions();
    bool assumeYes = false;
    bool assumeNo = false;
    bool json = false;
    bool unsyncedOk = false;
    // These options are plain flags with no value to be bad, so the error parameter stays unnamed
    // and unused. Returning false hands the name back to ReadCommandOptions, which also recognises
    // a flag given a value.
    const auto readOwn = [&](const std::string& name, ArgReader& reader,
                             std::optional<UsageError>&) {
        if (IsFlag(name, reader, "--unsynced-ok", nullptr)) {
            unsyncedOk = true;
        } else if (IsFlag(name, reader, "--yes", "-y")) {
            assumeYes = true;
        } else if (IsFlag(name, reader, "--no", "-n")) {
            assumeNo = true;
        } else if (IsFlag(name, reader, "--json", nullptr)) {
            json = true;
        } else {
            return false;
        }
        return true;
    };
    if (const auto exit =
            ReadCommandOptions("correcttime", CorrectTimeHelp, args, line, readOwn, out, err)) {
        return *exit;
    }
    // Checked after the whole line has been read, so the order of the two flags makes no
    // difference.
    if (assumeYes && assumeNo) {
        return RefuseRun("correcttime", "--yes and --no exclude each other", ExitUsage, json, out,
                         err);
    }
    // Refused before the computer's clock is read or a link is built, so a list without --no
    // touches no instrument.
    if (line.addresses.size() > 1) {
        if (!assumeNo) {
            return RefuseRun("correcttime",
                             "a list of addresses is reported only; pass --no (a code is written "
                             "one instrument at a time)",
                             ExitUsage, json, out, err);
        }
    }
    // Read once: the report and the JSON say what the write, if any, was judged on.
    const HostClockState hostClock = ReadHostClock();
    // Judged ahead of the list branch, so both kinds of run pass through it. The answer is used
    // twice below: to refuse --yes, and to choose how the question of writing is settled.
    const bool mayWrite =
        WarnAndAllowWrite("correcttime", JudgeHostClock(hostClock), unsyncedOk, err);
    if (line.addresses.size() > 1) return ReportEach(line, hostClock, json, out, err);
    // An explicit --yes that cannot be honoured ends the run before the link exists, with no
    // report made. Without --yes the run goes on and still reports.
    if (assumeYes && !mayWrite) {
        return RefuseRun("correcttime", DoubtfulClockRefusal("nothing written", "--unsynced-ok"),
                         ExitFailed, json, out, err);
    }

    // By now --yes implies that writing is allowed, and --yes with --no has been ruled out.
    const WriteAnswer answer = ChooseWriteAnswer(assumeYes, assumeNo, mayWrite);

    // The CommandLink owns the link, so it has to stay in scope for as long as the reference below
    // is used.
    CommandLink commandLink(line, err);
    Link& link = commandLink.Get();
    CliHost host(line, answer.policy, out, err);
    // Has to come before RunCorrectTime, because the host was given both streams and the JSON
    // object must have standard output to itself.
    if (json) host.KeepStandardOutputForResults();
    const CorrectTimeOutcome outcome = RunCorrectTime(link, host, CorrectTimeOptions{hostClock});
    if (!outcome.reported) {
        if (json) {
            // The first error the host holds is the one given; the fallback wording keeps the
            // output a valid error object when it holds none.
            out << FailedRunJson(host.FirstError().value_or(OwnError("nothing was reported")))
                << '\n';
        }
        return ExitFailed;
    }
    if (json) {
        JsonObject object = OutcomeJson(line, line.Address(), outcome);
        // Reported, yet the code not written: the object says both.
        if (host.FirstError()) object.Raw("error", ErrorJson(*host.FirstError()));
        out << object.ToString() << '\n' << std::flush;
    }
    // A confirmed write decides the exit status: written gives success, not written gives failure
    // even though the report was made. With no confirmation the report alone counts as success,
    // and the reason for not writing goes to standard error.
    if (outcome.writeConfirmed) return outcome.written ? ExitOk : ExitFailed;
    SayWhyNothingWasWritten("correcttime", answer, err);
    return ExitOk;
}

}  // namespace ks::cli
