/*
 * Reads the arguments of a command whose options are partly shared and partly its own. Each name
 * is offered first to the link options, then to the command's reader, then matched against help;
 * what is left is an error, worded according to whether the name is a known flag that was given a
 * value. An exit code coming back means the run is over, and an empty result means the command
 * goes on with its link options completed.
 */
#include "CommandOptions.h"

#include <ostream>

#include "ErrorJson.h"

namespace ks::cli {
namespace {

// Whether the command takes `name` as a flag: given alone, it is taken without a value. What the
// probe sets does not matter: the command ends with a usage error either way.
bool IsOwnFlag(const std::string& name, const OwnOptionReader& readOwn) {
    // The name is replayed as a whole command line of its own. A reader that accepts it without an
    // error needs no value, whereas an option that wants one finds nothing to take and reports it.
    ArgReader alone({name});
    alone.NextName();
    std::optional<UsageError> error;
    return readOwn(name, alone, error) && !error;
}

int TakesNoValue(const std::string& command, const std::string& name, bool json, std::ostream& out,
                 std::ostream& err) {
    return RefuseRun(command, name + " takes no value", ExitUsage, json, out, err);
}

}  // namespace

bool IsFlag(const std::string& name, const ArgReader& reader, const char* longName,
            const char* shortName) {
    // A flag with an inline value is turned down here, which lets "--yes=1" fall through to the
    // "takes no value" message. The null check comes first because a std::string must not be
    // compared with a null pointer.
    return (name == longName || (shortName != nullptr && name == shortName)) &&
           !reader.HadInlineValue();
}

std::optional<int> ReadCommandOptions(const std::string& command, const char* help,
                                      const CommandArgs& args, LinkOptions& link,
                                      const OwnOptionReader& readOwn, std::ostream& out,
                                      std::ostream& err) {
    // Found by scanning ahead, so a bad option standing before --json is still answered in JSON.
    const bool json = AsksForJson(args);
    ArgReader reader(args);
    while (!reader.AtEnd()) {
        const std::string name = reader.NextName();
        std::optional<UsageError> error;
        if (ReadLinkOption(name, reader, link, error) || readOwn(name, reader, error)) {
            if (error) return RefuseRun(command, error->message, ExitUsage, json, out, err);
        } else if (name == "--help" || name == "-h") {
            if (reader.HadInlineValue()) return TakesNoValue(command, name, json, out, err);
            out << help;
            return ExitOk;
        } else if (reader.HadInlineValue() && IsOwnFlag(name, readOwn)) {
            return TakesNoValue(command, name, json, out, err);
        } else {
            return RefuseRun(command,
                             "unknown option '" + name + "' (see ks7342 " + command + " --help)",
                             ExitUsage, json, out, err);
        }
    }
    // Reached after the last option has been read without an error, so what the operator gave is
    // already in link by then.
    ApplySavedChoices(link);
    return std::nullopt;
}

}  // namespace ks::cli
