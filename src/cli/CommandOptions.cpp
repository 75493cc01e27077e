#include "CommandOptions.h"

#include <ostream>

namespace ks::cli {
namespace {

// Whether the command takes `name` as a flag: given alone, it is taken without a value. What the
// probe sets does not matter: the command ends with a usage error either way.
bool IsOwnFlag(const std::string& name, const OwnOptionReader& readOwn) {
    ArgReader alone({name});
    alone.NextName();
    std::optional<UsageError> error;
    return readOwn(name, alone, error) && !error;
}

int TakesNoValue(const std::string& command, const std::string& name, std::ostream& err) {
    err << "ks7342 " << command << ": " << OneLineText(name) << " takes no value\n";
    return ExitUsage;
}

}  // namespace

bool IsFlag(const std::string& name, const ArgReader& reader, const char* longName,
            const char* shortName) {
    return (name == longName || (shortName != nullptr && name == shortName)) &&
           !reader.HadInlineValue();
}

std::optional<int> ReadCommandOptions(const std::string& command, const char* help,
                                      const CommandArgs& args, LinkOptions& link,
                                      const OwnOptionReader& readOwn, std::ostream& out,
                                      std::ostream& err) {
    ArgReader reader(args);
    while (!reader.AtEnd()) {
        const std::string name = reader.NextName();
        std::optional<UsageError> error;
        if (ReadLinkOption(name, reader, link, error) || readOwn(name, reader, error)) {
            if (error) {
                err << "ks7342 " << command << ": " << OneLineText(error->message) << '\n';
                return ExitUsage;
            }
        } else if (name == "--help" || name == "-h") {
            if (reader.HadInlineValue()) return TakesNoValue(command, name, err);
            out << help;
            return ExitOk;
        } else if (reader.HadInlineValue() && IsOwnFlag(name, readOwn)) {
            return TakesNoValue(command, name, err);
        } else {
            err << "ks7342 " << command << ": unknown option '" << OneLineText(name)
                << "' (see ks7342 " << command << " --help)\n";
            return ExitUsage;
        }
    }
    ApplySavedChoices(link);
    return std::nullopt;
}

}  // namespace ks::cli
