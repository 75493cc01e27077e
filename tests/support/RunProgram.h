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

// The same, run as the user `uid` with the group `gid` and no other group. Needs root.
ProgramResult RunProgramAsUser(unsigned uid, unsigned gid, const std::string& path,
                               const std::vector<std::string>& args,
                               std::chrono::seconds timeout = std::chrono::seconds(20));

// Runs a program whose standard input is a fresh pseudo-terminal on which `typed` is typed,
// while its standard output and standard error are captured apart.
ProgramResult RunProgramWithTerminalInput(const std::string& path,
                                          const std::vector<std::string>& args,
                                          const std::string& typed,
                                          std::chrono::seconds timeout = std::chrono::seconds(20));

// Runs a program on a fresh pseudo-terminal, as a person at a terminal would, typing `typed`.
ProgramResult RunProgramOnTerminal(const std::string& path, const std::vector<std::string>& args,
                                   const std::string& typed,
                                   std::chrono::seconds timeout = std::chrono::seconds(20));

}  // namespace ks::test
