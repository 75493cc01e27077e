#include "CommandOptions.h"

#include <ostream>

namespace ks::cli {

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
                err << "ks7342 " << command << ": " << error->message << '\n';
                return ExitUsage;
            }
        } else if (name == "--help" || name == "-h") {
            out << help;
            return ExitOk;
        } else {
            err << "ks7342 " << command << ": unknown option '" << name << "' (see ks7342 "
                << command << " --help)\n";
            return ExitUsage;
        }
    }
    return std::nullopt;
}

}  // namespace ks::cli
