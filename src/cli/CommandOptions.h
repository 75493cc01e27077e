#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include "CliCommands.h"
#include "CliOptions.h"

namespace ks::cli {

// Takes one of a command's own options. Returns false for a name it does not know; sets `error`
// when the option is known but its value is missing or bad.
using OwnOptionReader = std::function<bool(const std::string& name, ArgReader& reader,
                                           std::optional<UsageError>& error)>;

// Reads a command's arguments: --port, --address and --baud into `link`, --help, and the rest
// through `readOwn`. Prints the help or the usage error itself (under --json, the error object
// too) and then gives the exit code to end with; gives nothing when the command is to run.
std::optional<int> ReadCommandOptions(const std::string& command, const char* help,
                                      const CommandArgs& args, LinkOptions& link,
                                      const OwnOptionReader& readOwn, std::ostream& out,
                                      std::ostream& err);

// A flag without a value, e.g. --yes or its short form -y (which may be null: none).
bool IsFlag(const std::string& name, const ArgReader& reader, const char* longName,
            const char* shortName);

}  // namespace ks::cli
