/*
 * Gives failures one JSON shape and one way to end a refused run. An ErrorReport becomes an object
 * with code, message and detail, which can stand inside a larger result or be wrapped as the whole
 * output.
 */
#include "ErrorJson.h"

#include <algorithm>
#include <ostream>
#include <vector>

#include "CliHost.h"
#include "CliOptions.h"
#include "JsonText.h"

namespace ks::cli {

std::string ErrorJson(const ErrorReport& error) {
    JsonObject json;
    // Tests that a status is present, not its value, so a status of 0 would still be written as a
    // number.
    if (error.status) {
        json.Integer("code", *error.status);
    } else {
        json.Null("code");
    }
    // The box's line breaks as the terminal shows them.
    if (error.text.empty()) {
        json.Null("message");
    } else {
        json.Text("message", WithLineBreaks(error.text));
    }
    if (error.detail.empty()) {
        json.Null("detail");
    } else {
        json.Text("detail", error.detail);
    }
    return json.ToString();
}

std::string FailedRunJson(const ErrorReport& error) {
    // The inner object is already JSON text, so it goes in raw; as ordinary text it would be
    // quoted and escaped.
    return JsonObject().Raw("error", ErrorJson(error)).ToString();
}

ErrorReport OwnError(std::string line) {
    return {{}, std::move(line), std::nullopt};
}

bool AsksForJson(const std::vector<std::string>& args) {
    // Matches the exact word, so "--json=1" does not count.
    return std::find(args.begin(), args.end(), "--json") != args.end();
}

int RefuseRun(const std::string& command, const std::string& why, int exitCode, bool json,
              std::ostream& out, std::ostream& err) {
    // Reduced to one line once, so standard error and the JSON detail carry the same words.
    const std::string line = OneLineText(why);
    err << "ks7342 " << command << ": " << line << '\n' << std::flush;
    if (json) out << FailedRunJson(OwnError(line)) << '\n' << std::flush;
    return exitCode;
}

}  // namespace ks::cli
