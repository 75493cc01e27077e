/*
 * Gives the commands of the ks7342 tool one shape: arguments and two streams in, an exit status
 * out. CommandRunner names that shape and CliCommand pairs such a function with its name and
 * summary. The streams are passed in, so the caller decides where results and messages go.
 */
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace ks::cli {

inline constexpr int ExitOk = 0;
inline constexpr int ExitFailed = 1;  // the command failed; its message is on standard error
// The command line was wrong, as when RunClockCli gets both --quick and --precision, so a script
// can tell a bad call from a failed run.
inline constexpr int ExitUsage = 2;

using CommandArgs = std::vector<std::string>;
using CommandRunner = int (*)(const CommandArgs& args, std::ostream& out, std::ostream& err);

struct CliCommand {
    const char* name;
    const char* summary;
    CommandRunner run;
};

int RunSetTimeCli(const CommandArgs& args, std::ostream& out, std::ostream& err);
int RunAdcCli(const CommandArgs& args, std::ostream& out, std::ostream& err);
int RunCorrectTimeCli(const CommandArgs& args, std::ostream& out, std::ostream& err);
int RunClockCli(const CommandArgs& args, std::ostream& out, std::ostream& err);
int RunPortsCli(const CommandArgs& args, std::ostream& out, std::ostream& err);
int RunCalibrateCli(const CommandArgs& args, std::ostream& out, std::ostream& err);
int RunScanCli(const CommandArgs& args, std::ostream& out, std::ostream& err);
// Linux only: the Prometheus exporter.
int RunExporterCli(const CommandArgs& args, std::ostream& out, std::ostream& err);

// The whole command line: `ks7342 <command> [options]`.
int RunCli(const CommandArgs& args, std::ostream& out, std::ostream& err);

}  // namespace ks::cli
