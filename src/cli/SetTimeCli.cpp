/*
 * Turns the arguments of the settime command into clock writes and reports each one as text or
 * JSON. RunSetTimeCli parses the options, refuses combinations that cannot work, reads and judges
 * the computer's clock once, then hands over to SetOne for a single address or SetEach for a list.
 * Both follow the same path: an optional margin read that may end the work early, the write
 * itself, and an optional read back. How far that path got decides the exit status, and the
 * computer's clock state read at the start is passed along to each write.
 */
#include <chrono>
#include <optional>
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
#include "JsonText.h"
#include "NumberOptions.h"
#include "SetTimeMargin.h"
#include "commands/ClockReadCommand.h"
#include "commands/SetTimeCommand.h"
#include "line/Link.h"
#include "modbus/ModbusExchange.h"
#include "platform/Terminal.h"
#include "time/DeviceTimeWord.h"

namespace ks::cli {
namespace {

// Nothing ties this text to the code: a change to the option names, the JSON keys, the margin
// limits or the exit statuses has to be made here by hand as well.
constexpr const char* SetTimeHelp =
    "usage: ks7342 settime [--port COMn] [--address N] [--baud B] [--yes] [--unsynced-ok]\n"
    "                      [--if-off-by D] [--no-align] [--verify] [--timeout MS] [--json]\n"
    "                      [--trace]\n"
    "\n"
    "Sets the instrument's clock to this computer's local time: writes the time to the\n"
    "clock registers and, as the same word, to the time of the last setting. The clock\n"
    "holds whole seconds, so the write waits (up to a second) for the moment at which the\n"
    "next second's word reaches the instrument as that second begins.\n"
    "\n"
    "The computer's clock is checked first: where the system says it is not synchronised,\n"
    "or that its estimated error exceeds 100 ms, the instrument would be set as wrong as it,\n"
    "and the clock is set only with --yes and --unsynced-ok.\n"
    "\n"
    "  --port COMn    serial port, COM1..COM32 (default: the saved choice, else COM6),\n"
    "                 a device path such as /dev/ttyUSB0, or tcp://HOST:PORT,\n"
    "                 rfc2217://HOST:PORT\n"
    "  --address N    the instrument's Modbus address, 0..254 (default 1); 0 broadcasts the\n"
    "                 time to every instrument on the line, which none confirms; or a list\n"
    "                 of addresses 1..254 such as 1,3,5-9, set one after another\n"
    "  --baud B       2400, 4800, 9600, 19200, 38400, 57600 or 115200\n"
    "                 (default: the saved choice, else 2400)\n"
    "  --timeout MS   how long to wait for each reply, its time on the line included,\n"
    "                 1..1728 ms (default 1728)\n"
    "  -y, --yes      set the clock without asking; without it a terminal is asked first\n"
    "  --unsynced-ok  with --yes, set the clock even from an unsynchronised computer clock\n"
    "  --if-off-by D  read the clock first (as 'ks7342 clock', to a tenth of D) and set it\n"
    "                 only when it is off by more than D, such as 500ms or 2s; an offset\n"
    "                 whose uncertainty reaches past D counts as more. Within D the clock is\n"
    "                 left alone and the command succeeds, saying so\n"
    "  --no-align     write at once, the current second (up to a second behind)\n"
    "  --verify       then read the clock back (as 'ks7342 clock') and print the offset\n"
    "  --json         one JSON object: written, port, address, aligned, host_synchronised,\n"
    "                 host_error_ms (and, with --verify, offset_ms and uncertainty_ms); with\n"
    "                 --if-off-by also if_off_by_ms and the offset read, as offset_before_ms\n"
    "                 and uncertainty_before_ms, or, where the clock was left alone, written\n"
    "                 false with offset_ms and uncertainty_ms; for a list, an array of them,\n"
    "                 with port, address and error where an address failed\n"
    "  --trace        every frame on standard error, as ks7342-sim logs it\n"
    "\n"
    "Exit status: 0 the clock was set (the time written is printed; for a list, one line\n"
    "per address) or, with --if-off-by, left alone within D; 1 it was not, or not at every\n"
    "address (the reason is on standard error); 2 usage error.\n";

// The --if-off-by range, both ends given to ParseDuration. The usage error in RunSetTimeCli spells
// the same range out in words, so the two change together.
constexpr std::chrono::milliseconds MinimumMargin{1};
constexpr std::chrono::milliseconds MaximumMargin = std::chrono::hours{24};
// How far behind an unaligned write can leave the clock: the part of the second already gone.
constexpr std::chrono::milliseconds NoAlignSpread = std::chrono::seconds{1};

// The options that belong to settime alone; those shared with other commands stay in LinkOptions.
// It is filled completely before SetOne or SetEach starts and is only read from then on.
struct SetTimeCliOptions {
    bool assumeYes = false;
    bool align = true;
    bool verify = false;
    bool json = false;
    bool unsyncedOk = false;
    // Empty means the option was not given: then there is no read before the write, and the clock
    // is set whatever its offset.
    std::optional<std::chrono::milliseconds> margin;  // --if-off-by
    HostClockState hostClock;                         // read once, before anything is sent
};

// The object for a clock that was set. `before` and `check` may be default-constructed, when there
// was no margin or no verification; their offsets are then left out rather than written as zeros.
JsonObject WrittenJson(const LinkOptions& line, int address, const SetTimeCliOptions& own,
                       const SetTimeOutcome& outcome, const ClockReadOutcome& check,
                       const MarginCheck& before) {
    JsonObject json;
    AddPortAndAddress(json.Time("written", outcome.written), line, address)
        .Boolean("aligned", own.align);
    AddHostClock(json, outcome.hostClock);
    if (outcome.broadcast) json.Boolean("broadcast", true);
    // Both offsets can stand in one object: after a write the margin read goes in under its
    // "before" keys, so it does not collide with the verified offset added next.
    if (own.margin) AddMarginJson(json, before, *own.margin);
    if (check.read) AddOffset(json, check.reading);
    return json;
}

// Within its margin: nothing was written, and the offset read says why.
JsonObject LeftAloneJson(const LinkOptions& line, int address, const SetTimeCliOptions& own,
                         const MarginCheck& before) {
    JsonObject json;
    AddPortAndAddress(json.Boolean("written", false), line, address);
    AddHostClock(json, own.hostClock);
    // The margin is dereferenced unchecked. Callers come here only when LeftAlone() holds, which
    // needs a margin read, and that is made only when a margin was given.
    AddMarginJson(json, before, *own.margin);
    return json;
}

// Sets the clock at one address or by broadcast. Margin read, write and verification share one
// link and one host, so FirstError() can report a failure from whichever step met it.
int SetOne(const LinkOptions& line, const SetTimeCliOptions& own, std::ostream& out,
           std::ostream& err) {
    CommandLink commandLink(line, err);
    Link& link = commandLink.Get();
    // Without --yes the host asks during RunSetTime, so the margin read comes before the question,
    // and a clock within its margin is left alone without asking.
    CliHost host(line, own.assumeYes ? AnswerPolicy::Yes : AnswerPolicy::Ask, out, err);
    MarginCheck before;
    if (own.margin) {
        before = CheckMargin(link, host, *own.margin);
        // A failed margin read ends the run: with no offset there is nothing to judge, and the
        // clock is not written on a guess.
        if (!before.read) {
            if (own.json) {
                out << FailedRunJson(host.FirstError().value_or(OwnError("the clock was not read")))
                    << '\n';
            }
            return ExitFailed;
        }
        // Being within the margin counts as success. It returns before the verification too, as
        // the offset just read is already in the report.
        if (before.LeftAlone()) {
            if (own.json) {
                out << LeftAloneJson(line, line.Address(), own, before).ToString() << '\n';
            } else {
                out << MarginText(before, *own.margin) << '\n';
            }
            return ExitOk;
        }
        // Flushed because the aligned write that follows may wait up to a second; the reader sees
        // the reason for setting first. In JSON the same facts go into the single object at the
        // end.
        if (!own.json) out << MarginText(before, *own.margin) << '\n' << std::flush;
    }
    const SetTimeOutcome outcome = RunSetTime(link, host, SetTimeOptions{own.align, own.hostClock});
    if (!outcome.completed) {
        // Not completed and yet no error recorded: the question was answered with no. That gets
        // its own message, while a real failure is passed on from the host.
        if (!host.FirstError()) {
            return RefuseRun("settime", "not confirmed; nothing was sent", ExitFailed, own.json,
                             out, err);
        }
        if (own.json) out << FailedRunJson(*host.FirstError()) << '\n';
        return ExitFailed;
    }

    // Stays unread without --verify, which is how the later steps tell whether there is an offset
    // to print.
    ClockReadOutcome check;
    if (own.verify) check = RunClockRead(link, host);
    if (own.json) {
        JsonObject json = WrittenJson(line, line.Address(), own, outcome, check, before);
        // Set, yet not verified: the object says both.
        if (host.FirstError()) json.Raw("error", ErrorJson(*host.FirstError()));
        out << json.ToString() << '\n';
    } else {
        out << WrittenTimeText(outcome.written) << '\n';
        if (outcome.broadcast) {
            out << "sent to every instrument on the line (address 0, broadcast); broadcast "
                   "writes are not confirmed\n";
        }
        if (check.read) out << "offset now " << OffsetText(check.reading) << '\n';
    }
    // A failed read back gives a failing status even though the clock was set and the time written
    // has been printed. Without --verify, a completed write is enough.
    return own.verify && !check.read ? ExitFailed : ExitOk;
}

// Each address in turn, each write aligned to its own second.
int SetEach(const LinkOptions& line, const SetTimeCliOptions& own, std::ostream& out,
            std::ostream& err) {
    // One question covers the whole list, asked before a link is used. With --yes it is skipped,
    // since RunSetTimeCli has already judged the computer's clock.
    if (!own.assumeYes) {
        CliHost asker(line, AnswerPolicy::Ask, out, err);
        const HostClockVerdict verdict = JudgeHostClock(own.hostClock);
        // The verdict on the computer's clock goes above the question and also chooses its
        // buttons. Any answer other than Yes, a closed dialog included, refuses the run.
        if (asker.MessageDlg(verdict.Above(SetTimeConfirmText), DialogKind::Confirmation,
                             verdict.QuestionButtons()) != DialogResult::Yes) {
            return RefuseRun("settime", "not confirmed; nothing was sent", ExitFailed, own.json,
                             out, err);
        }
    }
    // These three carry one address's results from setOne to report, so report has to run after
    // setOne for an address and before setOne for the next.
    SetTimeOutcome outcome;
    ClockReadOutcome check;
    MarginCheck before;
    const auto setOne = [&](Link& link, CliHost& host, const LinkOptions&) {
        // Cleared first, because an early return below would otherwise leave the previous
        // address's time or offset to be reported under this one.
        outcome = {};
        check = {};
        before = {};
        if (own.margin) {
            before = CheckMargin(link, host, *own.margin);
            if (!before.read) return false;
            // Left alone is a success, and outcome stays uncompleted. That is why report has to
            // test LeftAlone() before it looks at outcome.
            if (before.LeftAlone()) return true;
        }
        outcome = RunSetTime(link, host, SetTimeOptions{own.align, own.hostClock});
        if (!outcome.completed) return false;
        if (own.verify) check = RunClockRead(link, host);
        // With --verify the address succeeds only if the read back did, although the write itself
        // may have gone through; report tells the two cases apart by outcome.completed.
        return !own.verify || check.read;
    };
    // The objects are collected and printed together after the run, since the output is one array.
    // Text lines go out address by address instead.
    std::vector<std::string> json;
    const auto report = [&](const AddressOutcome& at) {
        if (own.json) {
            JsonObject object;
            if (before.LeftAlone()) {
                object = LeftAloneJson(line, at.address, own, before);
            } else if (outcome.completed) {
                object = WrittenJson(line, at.address, own, outcome, check, before);
            } else {
                // Neither left alone nor set. With a margin, the object still gets if_off_by_ms,
                // and the offset too if that read worked and only the write failed.
                AddPortAndAddress(object, line, at.address);
                AddHostClock(object, own.hostClock);
                if (own.margin) AddMarginJson(object, before, *own.margin);
            }
            // Added to whichever object was built, so a clock that was set but not verified shows
            // both its written time and the error.
            if (!at.ok) AddError(object, at);
            json.push_back(object.ToString());
            return;
        }
        out << AddressLabel(at.address);
        // before.read is true only after CheckMargin ran, so the margin is present here. Two
        // spaces separate the parts of a line, and a clock left alone has no further part.
        if (before.read) {
            out << MarginText(before, *own.margin);
            if (!before.LeftAlone()) out << "  ";
        }
        if (outcome.completed) out << WrittenTimeText(outcome.written);
        if (check.read) out << "  offset now " << OffsetText(check.reading);
        // The prefix says which half failed: once the write completed, only the read back can have
        // made the address fail.
        if (!at.ok) out << (outcome.completed ? "  verify failed: " : "failed: ") << at.failure;
        out << '\n' << std::flush;
    };
    // The policy is Yes because the user has already agreed, by --yes or by the single question
    // above; otherwise the question would come up again at each address.
    const ListRun run = RunAtEachAddress(line, AnswerPolicy::Yes, out, setOne, report, err);
    if (own.json) PrintListJson(run, json, out);
    return ListExitCode("settime", run, err);
}

}  // namespace

// Checks run from cheap to costly: option syntax, combinations, the terminal, then the computer's
// clock. Nothing is sent to an instrument until all of them have passed.
int RunSetTimeCli(const CommandArgs& args, std::ostream& out, std::ostream& err) {
    LinkOptions line = DefaultLinkOptions();
    SetTimeCliOptions own;
    // Handles settime's own options for ReadCommandOptions. False means the name is not one of
    // them; true means it was consumed, even when its value was bad and `error` has been set.
    const auto readOwn = [&own](const std::string& name, ArgReader& reader,
                                std::optional<UsageError>& error) {
        if (IsFlag(name, reader, "--yes", "-y")) {
            own.assumeYes = true;
        } else if (IsFlag(name, reader, "--no-align", nullptr)) {
            own.align = false;
        } else if (IsFlag(name, reader, "--verify", nullptr)) {
            own.verify = true;
        } else if (IsFlag(name, reader, "--json", nullptr)) {
            own.json = true;
        } else if (IsFlag(name, reader, "--unsynced-ok", nullptr)) {
            own.unsyncedOk = true;
        } else if (name == "--if-off-by") {
            const auto value = reader.TakeValue();
            // An empty margin can mean a missing value or an unusable one, so `value` is tested
            // first to give each its own message.
            own.margin = value ? ParseDuration(*value, MinimumMargin, MaximumMargin) : std::nullopt;
            if (!value) {
                error = UsageError{name + " needs a value"};
            } else if (!own.margin) {
                error =
                    UsageError{name + " takes a duration such as 500ms or 2s, from 1 ms to 24 h"};
            }
        } else {
            return false;
        }
        return true;
    };
    // A value here means the run is already over, and it is the exit status to return; no value
    // means the options were read and the run goes on.
    if (const auto exit =
            ReadCommandOptions("settime", SetTimeHelp, args, line, readOwn, out, err)) {
        return *exit;
    }
    if (own.verify && line.Address() == BroadcastAddress) {
        return RefuseRun("settime",
                         "--verify reads the clock back, and no instrument answers the broadcast "
                         "address 0; name the addresses instead (e.g. --address 1-3)",
                         ExitUsage, own.json, out, err);
    }
    if (own.margin && line.Address() == BroadcastAddress) {
        return RefuseRun("settime",
                         "--if-off-by reads the clock first, and no instrument answers the "
                         "broadcast address 0; name the addresses instead (e.g. --address 1-3)",
                         ExitUsage, own.json, out, err);
    }
    // For example, --no-align with --if-off-by 500ms is refused because 500 ms is below the 1 s
    // spread, while 1s is not below it and passes.
    if (own.margin && !own.align && *own.margin < NoAlignSpread) {
        return RefuseRun("settime",
                         "--no-align leaves the clock up to a second behind, so an --if-off-by "
                         "under 1 s would find it off again; align the write or allow 1s",
                         ExitUsage, own.json, out, err);
    }
    // Checked here so that a script without --yes gets a usage error at once, rather than reaching
    // a question that nobody can answer.
    if (!own.assumeYes && !os::StdinIsTerminal()) {
        return RefuseRun("settime", "no terminal to confirm on; pass --yes to set the clock",
                         ExitUsage, own.json, out, err);
    }
    // One reading serves the verdict, the question, each write and the JSON, so they cannot
    // disagree with each other during a long list.
    own.hostClock = ReadHostClock();
    // --unsynced-ok counts only together with --yes. The refusal is ExitFailed, not ExitUsage,
    // since the command line was valid and the computer's clock was the obstacle.
    if (!WarnAndAllowWrite("settime", JudgeHostClock(own.hostClock),
                           own.assumeYes && own.unsyncedOk, err)) {
        return RefuseRun("settime", DoubtfulClockRefusal("not set", "--yes --unsynced-ok"),
                         ExitFailed, own.json, out, err);
    }
    return line.addresses.size() > 1 ? SetEach(line, own, out, err) : SetOne(line, own, out, err);
}

}  // namespace ks::cli
