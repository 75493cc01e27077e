/*
 * Repeats one command over several addresses on a single link and sums up the result.
 * RunAtEachAddress gathers the outcomes; ListExitCode and PrintListJson read the finished run and
 * rely on its last outcome being the one that stopped it when a stop flag is set.
 */
#include "AddressLoop.h"

#include <cstdio>
#include <ostream>
#include <sstream>

#include "CliCommands.h"
#include "CommandLink.h"
#include "ErrorJson.h"
#include "JsonArray.h"

namespace ks::cli {
namespace {

// Messages one to a line, as one line.
std::string OnOneLine(const std::string& messages) {
    std::string line;
    std::istringstream lines(messages);
    std::string message;
    while (std::getline(lines, message)) {
        // Blank lines would leave empty items: "a", a blank line and "b" become "a; b".
        if (message.empty()) continue;
        if (!line.empty()) line += "; ";
        line += message;
    }
    return line;
}

}  // namespace

ListRun RunAtEachAddress(const LinkOptions& line, AnswerPolicy policy, std::ostream& out,
                         const AtOneAddress& one, const AddressReport& report,
                         std::ostream& trace) {
    ListRun run;
    CommandLink commandLink(line, trace);
    Link& link = commandLink.Get();
    for (const int address : line.addresses) {
        // A copy narrowed to this address, so that the host and the command see no list.
        LinkOptions at = line;
        at.addresses = {address};
        std::ostringstream errors;
        // A fresh host and buffer each time keep one address's errors out of the next one's
        // outcome.
        CliHost host(at, policy, out, errors);
        const bool ok = one(link, host, at);
        const std::string messages = ok ? std::string() : errors.str();
        run.outcomes.push_back(
            {address, ok, OnOneLine(messages), messages, ok ? std::nullopt : host.FirstError()});
        // The outcome is stored before this break, because the port's message is later taken from
        // it.
        if (!ok && link.Ports().Record(at.portIndex).status != StatusOk) {
            run.portFailed = true;
            break;
        }
        report(run.outcomes.back());
        if (!ok && link.LineHungUp()) {
            run.lineHungUp = true;
            break;
        }
    }
    return run;
}

int ListExitCode(const std::string& command, const ListRun& run, std::ostream& err) {
    // A failed port implies at least one outcome, so back() is valid.
    if (run.portFailed) {
        err << run.outcomes.back().shown << std::flush;
        return ExitFailed;
    }
    std::string failed;
    int count = 0;
    for (const AddressOutcome& outcome : run.outcomes) {
        if (outcome.ok) continue;
        // Failures at 3 and 7 give "3, 7" and a count of 2.
        failed += (count++ == 0 ? "" : ", ") + std::to_string(outcome.address);
    }
    if (count == 0) return ExitOk;
    // Counts the addresses tried: a list of five that hangs up at its third gives "of 3".
    err << "ks7342 " << command << ": " << count << " of " << run.outcomes.size()
        << (run.outcomes.size() == 1 ? " address" : " addresses") << " failed: " << failed << '\n';
    if (run.lineHungUp) {
        err << "ks7342 " << command << ": the line has hung up; the list stopped at address "
            << run.outcomes.back().address << '\n'
            << run.outcomes.back().shown << std::flush;
    }
    return ExitFailed;
}

void PrintListJson(const ListRun& run, const std::vector<std::string>& objects, std::ostream& out) {
    if (run.portFailed) {
        const AddressOutcome& tried = run.outcomes.back();
        // Falls back on the collected messages when the host kept no error report.
        out << FailedRunJson(tried.error.value_or(OwnError(tried.failure))) << '\n' << std::flush;
        return;
    }
    out << JsonArray(objects) << '\n' << std::flush;
}

JsonObject& AddError(JsonObject& json, const AddressOutcome& outcome) {
    return json.Raw("error", ErrorJson(outcome.error.value_or(OwnError(outcome.failure))));
}

JsonObject& AddPortAndAddress(JsonObject& json, const LinkOptions& line, int address) {
    return json.Text("port", LineName(line)).Integer("address", address);
}

std::string AddressLabel(int address) {
    // The longest int takes 8 + 11 + 2 characters and the terminator, 22 bytes of 24.
    char label[24];
    std::snprintf(label, sizeof label, "address %3d  ", address);
    return label;
}

}  // namespace ks::cli
