#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "commands/CommandHost.h"

namespace ks::cli {

// An error as JSON: {"code": 5, "message": "Нельзя открыть   COM-порт", "detail": "COM5 is ..."}.
// code is the status code of the port or the exchange that failed; message the window's error
// box; detail the line ks7342 prints under it. Each is null where there is none: no status for
// what the command refused after reading it, no box for a usage error or a refusal of ks7342's
// own, no detail where it prints none.
std::string ErrorJson(const ErrorReport& error);

// The whole output of a --json run that ended without a result: {"error": {...}}.
std::string FailedRunJson(const ErrorReport& error);

// A failure that only ks7342 words, a usage error among them: no status, no box, the line it
// prints as the detail.
ErrorReport OwnError(std::string line);

// Whether a command line asks for JSON: read before its options, so that even an error in
// them is answered in JSON.
bool AsksForJson(const std::vector<std::string>& args);

// Ends a run that ks7342 itself refuses: "ks7342 <command>: <why>" on standard error as
// always, and under --json the error object on standard output too. Gives `exitCode`.
int RefuseRun(const std::string& command, const std::string& why, int exitCode, bool json,
              std::ostream& out, std::ostream& err);

}  // namespace ks::cli
