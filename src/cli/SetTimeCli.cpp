#include <ostream>

#include "CliCommands.h"
#include "CliHost.h"
#include "CommandOptions.h"
#include "IEEE754.h"
#include "SetTimeCommand.h"
#include "SharedState.h"
#include "platform/Terminal.h"

namespace ks::cli {
namespace {

constexpr const char* SetTimeHelp =
    "usage: ks7342 settime [--port COMn] [--address N] [--baud B] [--yes]\n"
    "\n"
    "Sets the instrument's clock to this computer's local time: writes the time to the\n"
    "clock registers and, as the same word, to the time of the last setting.\n"
    "\n"
    "  --port COMn    serial port, COM1..COM32 (default: the saved choice, else COM6)\n"
    "  --address N    the instrument's Modbus address, 0..254 (default 1)\n"
    "  --baud B       2400, 4800, 9600, 19200, 38400, 57600 or 115200\n"
    "                 (default: the saved choice, else 2400)\n"
    "  --yes          set the clock without asking; without it a terminal is asked first\n"
    "\n"
    "Exit status: 0 the clock was set (the time written is printed), 1 it was not (the\n"
    "reason is on standard error), 2 usage error.\n";

}  // namespace

int RunSetTimeCli(const CommandArgs& args, std::ostream& out, std::ostream& err) {
    LinkOptions link = DefaultLinkOptions();
    bool assumeYes = false;
    const auto readOwn = [&assumeYes](const std::string& name, ArgReader& reader,
                                      std::optional<UsageError>&) {
        if (!IsFlag(name, reader, "--yes", "-y")) return false;
        assumeYes = true;
        return true;
    };
    if (const auto exit =
            ReadCommandOptions("settime", SetTimeHelp, args, link, readOwn, out, err)) {
        return *exit;
    }
    if (!assumeYes && !os::StdinIsTerminal()) {
        err << "ks7342 settime: no terminal to confirm on; pass --yes to set the clock\n";
        return ExitUsage;
    }

    BaudRate = link.baud;
    CliHost host(link, assumeYes ? AnswerPolicy::Yes : AnswerPolicy::Ask, out, err);
    const SetTimeOutcome outcome = RunSetTime(host);
    if (outcome.completed) {
        TDateTime unused = 0;
        const std::string text = UnpackDeviceTime(outcome.word.data(), unused);
        out << (text.empty() ? "FF FF FF FF (clock marked as not set)" : text) << '\n';
        return ExitOk;
    }
    if (!host.ErrorShown()) err << "ks7342 settime: not confirmed; nothing was sent\n";
    return ExitFailed;
}

}  // namespace ks::cli
