#include <ostream>

#include "CliCommands.h"
#include "CliHost.h"
#include "ClockReadCommand.h"
#include "ClockReadingText.h"
#include "CommandOptions.h"
#include "IEEE754.h"
#include "JsonText.h"
#include "Link.h"
#include "SetTimeCommand.h"
#include "TraceObserver.h"
#include "platform/Terminal.h"

namespace ks::cli {
namespace {

constexpr const char* SetTimeHelp =
    "usage: ks7342 settime [--port COMn] [--address N] [--baud B] [--yes] [--no-align]\n"
    "                      [--verify] [--json] [--trace]\n"
    "\n"
    "Sets the instrument's clock to this computer's local time: writes the time to the\n"
    "clock registers and, as the same word, to the time of the last setting. The clock\n"
    "holds whole seconds, so the write waits (up to a second) for the moment at which the\n"
    "next second's word reaches the instrument as that second begins.\n"
    "\n"
    "  --port COMn    serial port, COM1..COM32 (default: the saved choice, else COM6)\n"
    "  --address N    the instrument's Modbus address, 0..254 (default 1)\n"
    "  --baud B       2400, 4800, 9600, 19200, 38400, 57600 or 115200\n"
    "                 (default: the saved choice, else 2400)\n"
    "  -y, --yes      set the clock without asking; without it a terminal is asked first\n"
    "  --no-align     write at once, the current second (up to a second behind)\n"
    "  --verify       then read the clock back (as 'ks7342 clock') and print the offset\n"
    "  --json         one JSON object: written, port, address, aligned (and, with\n"
    "                 --verify, offset_ms and uncertainty_ms)\n"
    "  --trace        every frame on standard error, as ks7342-sim logs it\n"
    "\n"
    "Exit status: 0 the clock was set (the time written is printed), 1 it was not (the\n"
    "reason is on standard error), 2 usage error.\n";

struct SetTimeCliOptions {
    bool assumeYes = false;
    bool align = true;
    bool verify = false;
    bool json = false;
};

}  // namespace

int RunSetTimeCli(const CommandArgs& args, std::ostream& out, std::ostream& err) {
    LinkOptions line = DefaultLinkOptions();
    SetTimeCliOptions own;
    const auto readOwn = [&own](const std::string& name, ArgReader& reader,
                                std::optional<UsageError>&) {
        if (IsFlag(name, reader, "--yes", "-y")) {
            own.assumeYes = true;
        } else if (IsFlag(name, reader, "--no-align", nullptr)) {
            own.align = false;
        } else if (IsFlag(name, reader, "--verify", nullptr)) {
            own.verify = true;
        } else if (IsFlag(name, reader, "--json", nullptr)) {
            own.json = true;
        } else {
            return false;
        }
        return true;
    };
    if (const auto exit =
            ReadCommandOptions("settime", SetTimeHelp, args, line, readOwn, out, err)) {
        return *exit;
    }
    if (!own.assumeYes && !os::StdinIsTerminal()) {
        err << "ks7342 settime: no terminal to confirm on; pass --yes to set the clock\n";
        return ExitUsage;
    }

    Link link;
    const LinkTrace trace(link, line, err);
    CliHost host(line, own.assumeYes ? AnswerPolicy::Yes : AnswerPolicy::Ask, out, err, link);
    const SetTimeOutcome outcome = RunSetTime(link, host, SetTimeOptions{own.align});
    if (!outcome.completed) {
        if (!host.ErrorShown()) err << "ks7342 settime: not confirmed; nothing was sent\n";
        return ExitFailed;
    }

    ClockReadOutcome check;
    if (own.verify) check = RunClockRead(link, host);
    if (own.json) {
        JsonObject json;
        json.Text("written", IsoLocalTime(outcome.written))
            .Text("port", "COM" + std::to_string(line.portIndex + 1))
            .Integer("address", line.address)
            .Boolean("aligned", own.align);
        if (check.read) {
            json.Number("offset_ms", check.reading.offsetMs, 1)
                .Number("uncertainty_ms", check.reading.uncertaintyMs, 1);
        }
        out << json.ToString() << '\n';
    } else {
        out << WrittenTimeText(outcome.written) << '\n';
        if (check.read) out << "offset now " << OffsetText(check.reading) << '\n';
    }
    return own.verify && !check.read ? ExitFailed : ExitOk;
}

}  // namespace ks::cli
