#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "CliHost.h"
#include "CliOptions.h"
#include "JsonText.h"
#include "line/Link.h"

namespace ks::cli {

// How a command ended at one address of a list.
struct AddressOutcome {
    int address = 0;
    bool ok = false;
    std::string failure;               // the messages the command showed there, on one line
    std::string shown;                 // the same as they were shown, a line each
    std::optional<ErrorReport> error;  // the first of them, whole
};

// Runs a command at one address: `host` and `at` name that address alone. True on success.
using AtOneAddress = std::function<bool(Link& link, CliHost& host, const LinkOptions& at)>;

struct ListRun {
    std::vector<AddressOutcome> outcomes;
    bool portFailed = false;  // the port did not open; the run stopped there
    bool lineHungUp = false;  // the line hung up at the last address; the run stopped there
};

// Shows how the command ended at one address, as soon as it has.
using AddressReport = std::function<void(const AddressOutcome& outcome)>;

// Runs `one` at each address of `line` in turn, on one link, each on a host of its own whose
// error messages go into the outcome instead of being printed, and reports each outcome. A port
// that does not open stops the run unreported: every address would fail alike. A line that has
// hung up stops it too, after reporting the address that met it.
ListRun RunAtEachAddress(const LinkOptions& line, AnswerPolicy policy, std::ostream& out,
                         const AtOneAddress& one, const AddressReport& report, std::ostream& trace);

// The exit code of a command run over a list. When something failed, says so on `err`: the
// port's message when it did not open, the hang-up's detail when the line went, else which
// addresses failed.
int ListExitCode(const std::string& command, const ListRun& run, std::ostream& err);

// A list's JSON: the array of one object per address, or, when the port did not open and no
// address was tried, the port's error as the whole output.
void PrintListJson(const ListRun& run, const std::vector<std::string>& objects, std::ostream& out);

// "error": the failure at an address, as an object (see ErrorJson).
JsonObject& AddError(JsonObject& json, const AddressOutcome& outcome);

// Adds the keys that say where a JSON result comes from: "port": "COM6", "address": 5.
JsonObject& AddPortAndAddress(JsonObject& json, const LinkOptions& line, int address);

// The start of an address's line in a list's output: "address   5  ".
std::string AddressLabel(int address);

}  // namespace ks::cli
