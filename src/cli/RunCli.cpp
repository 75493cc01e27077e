#include <ostream>

#include "CliCommands.h"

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
    {"scan", "find the instruments on the line: read the clock at each address", RunScanCli},
};

void PrintHelp(std::ostream& out) {
    out << "usage: ks7342 <command> [--port COMn] [--address N] [--baud B] [options]\n"
           "\n"
           "Service tool for KS7342 instruments on a serial line (Modbus RTU).\n"
           "COMn opens $XDG_CONFIG_HOME/Norvik/Kadrix7342/ports/COMn when that entry exists,\n"
           "else /dev/ttyS<n-1>. Without --port and --baud the port and speed last chosen in\n"
           "the DudUrur7342 window are used.\n"
           "\n"
           "commands:\n";
    for (const CliCommand& c : Commands) out << "  " << c.name << "\t" << c.summary << '\n';
    out << "\n'ks7342 <command> --help' describes a command.\n"
           "Exit status: 0 success, 1 the command failed, 2 usage error.\n";
}

}  // namespace

int RunCli(const CommandArgs& args, std::ostream& out, std::ostream& err) {
    if (args.empty()) {
        PrintHelp(err);
        return ExitUsage;
    }
    const std::string& name = args.front();
    if (name == "--help" || name == "-h" || name == "help") {
        PrintHelp(out);
        return ExitOk;
    }
    for (const CliCommand& c : Commands) {
        if (name == c.name) return c.run(CommandArgs(args.begin() + 1, args.end()), out, err);
    }
    err << "ks7342: unknown command '" << name << "' (see ks7342 --help)\n";
    return ExitUsage;
}

}  // namespace ks::cli
