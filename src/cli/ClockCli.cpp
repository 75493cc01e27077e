#include <ostream>

#include "CliCommands.h"
#include "CliHost.h"
#include "ClockReadCommand.h"
#include "ClockReadingText.h"
#include "CommandOptions.h"
#include "Link.h"
#include "TraceObserver.h"

namespace ks::cli {
namespace {

constexpr const char* ClockHelp =
    "usage: ks7342 clock [--port COMn] [--address N] [--baud B] [--json] [--trace]\n"
    "\n"
    "Reads the instrument's clock to the millisecond: reads it until its seconds change and\n"
    "places that change on this computer's clock between the two reads that straddle it.\n"
    "Prints the instrument's time, the computer's, the offset between them with its\n"
    "uncertainty (about one exchange), the last setting, the correction code in force and\n"
    "the drift since the last setting.\n"
    "\n"
    "  --port COMn    serial port, COM1..COM32 (default: the saved choice, else COM6)\n"
    "  --address N    the instrument's Modbus address, 0..254 (default 1)\n"
    "  --baud B       2400, 4800, 9600, 19200, 38400, 57600 or 115200\n"
    "                 (default: the saved choice, else 2400)\n"
    "  --json         one JSON object: instrument_time, host_time, offset_ms (positive: the\n"
    "                 instrument is ahead), uncertainty_ms, last_setting, correction_code,\n"
    "                 drift_ppm\n"
    "  --trace        every frame on standard error, as ks7342-sim logs it\n"
    "\n"
    "Exit status: 0 the clock was read, 1 it was not (not set, stopped, no reply; the reason\n"
    "is on standard error), 2 usage error.\n";

}  // namespace

int RunClockCli(const CommandArgs& args, std::ostream& out, std::ostream& err) {
    LinkOptions line = DefaultLinkOptions();
    bool json = false;
    const auto readOwn = [&json](const std::string& name, ArgReader& reader,
                                 std::optional<UsageError>&) {
        if (!IsFlag(name, reader, "--json", nullptr)) return false;
        json = true;
        return true;
    };
    if (const auto exit = ReadCommandOptions("clock", ClockHelp, args, line, readOwn, out, err)) {
        return *exit;
    }

    Link link;
    const LinkTrace trace(link, line, err);
    CliHost host(line, AnswerPolicy::No, out, err, link);
    const ClockReadOutcome outcome = RunClockRead(link, host);
    if (!outcome.read) return ExitFailed;
    if (json) {
        JsonObject object;
        object.Text("port", "COM" + std::to_string(line.portIndex + 1))
            .Integer("address", line.address);
        AddClockReading(object, outcome.reading);
        out << object.ToString() << '\n';
    } else {
        PrintClockReading(out, outcome.reading);
    }
    return ExitOk;
}

}  // namespace ks::cli
