/*
 * Dispatches on the first argument. RunCli answers help and version itself; any other word is
 * looked up in Commands, and the matching function gets the remaining arguments and both streams,
 * its return value becoming the exit status. PrintHelp walks the same table, so a new row is at
 * once runnable and listed. The exporter row exists only in builds that define KS_HAVE_EXPORTER;
 * elsewhere that word ends as an unknown command.
 */
#include <algorithm>
#include <cstring>
#include <ostream>

#include "CliCommands.h"
#include "CliOptions.h"
#include "ErrorJson.h"
#include "ProjectVersion.h"
#include "platform/SerialPort.h"

namespace ks::cli {
namespace {

// Each command registers here.
constexpr CliCommand Commands[] = {
    {"settime", "set the instrument's clock to this computer's local time", RunSetTimeCli},
    {"adc", "poll the 16 measuring channels and print the ADC check grid", RunAdcCli},
    {"correcttime", "measure the clock's drift and write the code that corrects it",
     RunCorrectTimeCli},
    {"clock", "read the instrument's clock to the millisecond and its offset from this computer",
     RunClockCli},
    {"calibrate", "measure the clock's rate over minutes and write the code that corrects it",
     RunCalibrateCli},
    {"ports", "list the COM names and the serial devices present; link a device as COMn",
     RunPortsCli},
    {"scan", "find the instruments on the line: read the clock at each address", RunScanCli},
#ifdef KS_HAVE_EXPORTER
    {"exporter", "serve Prometheus: read instruments' clocks as its probes ask", RunExporterCli},
#endif
};

void PrintHelp(std::ostream& out) {
    out << "usage: ks7342 <command> [--port COMn] [--address N] [--baud B] [--trace] [options]\n"
           "       ks7342 --help | --version\n"
           "\n"
           "Service tool for KS7342 instruments on a serial line (Modbus RTU).\n"
        << os::ComPortMappingHelp()
        << "Without --port and --baud the port and speed last chosen in the DudUrur7342 window\n"
           "are used.\n"
           "\n"
           "commands:\n";
    // The column follows the longest name, so a new command needs no change here: correcttime has
    // 11 letters, and every name is padded to 13.
    std::size_t width = 0;
    for (const CliCommand& c : Commands) width = std::max(width, std::strlen(c.name));
    for (const CliCommand& c : Commands) {
        std::string name = c.name;
        name.resize(width + 2, ' ');
        out << "  " << name << c.summary << '\n';
    }
    out << "\n"
           "options of every command that talks to an instrument:\n"
           "  --port COMn    serial port, COM1..COM32; a device path such as /dev/ttyUSB0;\n"
           "                 or a line through a serial device server: tcp://HOST:PORT (raw)\n"
           "                 or rfc2217://HOST:PORT\n"
           "  --address N    the instrument's Modbus address, 0..254 (default 1); settime,\n"
           "                 clock and correcttime --no take a list such as 1,3,5-9\n"
           "  --baud B       2400, 4800, 9600, 19200, 38400, 57600 or 115200\n"
           "  --timeout MS   how long to wait for each reply, its time on the line included,\n"
           "                 1..1728 ms (default 1728; scan has its own)\n"
           "  --trace        every frame on standard error, as ks7342-sim logs it\n"
           "short options:\n"
           "  -h             --help\n"
           "  -y             --yes (settime, correcttime, calibrate)\n"
           "  -n             --no (correcttime, calibrate)\n"
           "\n"
           "'ks7342 <command> --help' describes a command; 'ks7342 --version' prints the version.\n"
           "Exit status: 0 success, 1 the command failed (the message, then a line on why, on\n"
           "standard error), 2 usage error.\n";
}

}  // namespace

int RunCli(const CommandArgs& args, std::ostream& out, std::ostream& err) {
    if (args.empty()) {
        // Help that was not asked for goes to the error stream with a failing status, so a script
        // reading standard output gets nothing it could take for a result.
        PrintHelp(err);
        return ExitUsage;
    }
    const std::string& name = args.front();
    // Only the first word is tested, so "ks7342 scan --help" passes by and reaches the scan
    // command.
    if (name == "--help" || name == "-h" || name == "help") {
        PrintHelp(out);
        return ExitOk;
    }
    if (name == "--version") {
        out << "ks7342 " << ProjectVersion << '\n';
        return ExitOk;
    }
    for (const CliCommand& c : Commands) {
        // The name must match exactly; no abbreviation is accepted. The command gets a copy of the
        // arguments without its own name.
        if (name == c.name) return c.run(CommandArgs(args.begin() + 1, args.end()), out, err);
    }
    const std::string why = "unknown command '" + OneLineText(name) + "' (see ks7342 --help)";
    err << "ks7342: " << why << '\n';
    // A caller that asked for JSON gets an object even for a command that does not exist, beside
    // the message on the error stream.
    if (AsksForJson(args)) out << FailedRunJson(OwnError(why)) << '\n';
    return ExitUsage;
}

}  // namespace ks::cli
