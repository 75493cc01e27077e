#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ks::sim {

struct SimCommandLine {
    int comNumber = 6;
    int address = 1;
    std::int32_t baud = 9600;
    double driftPpm = 0.0;
    int code = 0;
    double ageDays = 0.0;
    bool silent = false;
    bool help = false;
};

struct SimCommandLineResult {
    bool ok = false;
    SimCommandLine options;
    std::string error;  // one line, when not ok
};

// Arguments after the program name; "--name value" and "--name=value" both work.
SimCommandLineResult ParseSimCommandLine(const std::vector<std::string>& args);

std::string SimUsageText();

}  // namespace ks::sim
