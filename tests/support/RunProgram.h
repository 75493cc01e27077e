#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace ks::test {

struct ProgramResult {
    int exitCode = -1;  // -1 when it had to be killed
    std::string out;    // on a terminal: everything the program wrote
    std::string err;
};

// Runs a program with its standard input from `input` (not a terminal), capturing its output.
ProgramResult RunProgram(const std::string& path, const std::vector<std::string>& args,
                         const std::string& input = "",
                         std::chrono::seconds timeout = std::chrono::seconds(20));

// Runs a program on a fresh pseudo-terminal, as a person at a terminal would, typing `typed`.
ProgramResult RunProgramOnTerminal(const std::string& path, const std::vector<std::string>& args,
                                   const std::string& typed,
                                   std::chrono::seconds timeout = std::chrono::seconds(20));

}  // namespace ks::test
