/*
 * Turns JSON text into a map from dotted path to value by way of a python3 process, so the verdict
 * on what is valid JSON is python's. JsonLeaves feeds the text to the Flatten script and splits
 * the path=value lines it prints; JsonNumbers does without the parser and picks numbers from the
 * raw text by a pattern.
 */
#include "JsonLeaves.h"

#include <regex>
#include <sstream>

#include "RunProgram.h"

namespace ks::test {
namespace {

constexpr const char* Flatten = R"(
import json, sys

def refuse(constant):
    raise ValueError("not JSON: " + constant)

def walk(path, value):
    if isinstance(value, dict) and value:
        for key, item in value.items():
            walk(path + [key], item)
    elif isinstance(value, list) and value:
        for index, item in enumerate(value):
            walk(path + [str(index)], item)
    else:
        print(".".join(path) + "=" + json.dumps(value, ensure_ascii=False))

sys.stdout.reconfigure(encoding="utf-8")
text = sys.stdin.read()
documents = text.splitlines() if sys.argv[1] == "lines" else [text]
for index, document in enumerate(documents):
    value = json.loads(document, parse_constant=refuse)
    walk([str(index)] if sys.argv[1] == "lines" else [], value)
)";

}  // namespace

std::optional<std::map<std::string, std::string>> JsonLeaves(const std::string& text,
                                                             bool perLine) {
    // The standard library alone (-I -S): no site packages to load at each of hundreds of starts,
    // and nothing of the environment's in the parser.
    const ProgramResult parsed =
        RunProgram(PYTHON3_PATH, {"-I", "-S", "-c", Flatten, perLine ? "lines" : "one"}, text);
    if (parsed.exitCode != 0) return std::nullopt;
    std::map<std::string, std::string> leaves;
    std::istringstream lines(parsed.out);
    for (std::string line; std::getline(lines, line);) {
        const auto equals = line.find('=');
        // Splits at the first '=', so a value may hold one itself: a="x=y" gives a -> "x=y".
        if (equals != std::string::npos) leaves[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return leaves;
}

std::vector<double> JsonNumbers(const std::string& text, const std::string& key) {
    std::vector<double> numbers;
    // Needs exactly one space after the colon and stops before an exponent: 1.5e3 reads as 1.5.
    // The key enters the pattern unescaped.
    const std::regex number("\"" + key + R"(": (-?[0-9.]+))");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), number);
         it != std::sregex_iterator(); ++it) {
        numbers.push_back(std::stod((*it)[1]));
    }
    return numbers;
}

}  // namespace ks::test
