#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "SimInstrument.h"
#include "SimStrayBytes.h"
#include "time/DeviceTimeWord.h"

namespace ks::sim {

struct SimCommandLine {
    int comNumber = 6;
    // Ascending, each once.
    std::vector<std::uint8_t> addresses{1};
    std::int32_t baud = 2400;  // the window's first speed, as ks7342's default
    double driftPpm = 0.0;
    int code = 0;
    double ageDays = 0.0;
    double clockOffsetMs = 0.0;
    bool silent = false;
    double noiseRate = 0.0;                   // --noise: faults per byte on the line, both ways
    std::uint64_t noiseSeed = 1;              // --seed: the noise of a run, to repeat it
    Misreply misreply = Misreply::None;       // --misreply
    StrayWindow stray;                        // --stray-bytes FROM..TO, --stray-every N
    std::optional<DeviceTimeWord> clockWord;  // --clock-word: the clock registers at start
    bool help = false;
    bool version = false;
};

struct SimCommandLineResult {
    bool ok = false;
    SimCommandLine options;
    std::string error;  // one line, when not ok
};

// Arguments after the program name; "--name value" and "--name=value" both work.
SimCommandLineResult ParseSimCommandLine(const std::vector<std::string>& args);

std::string SimUsageText();

// "5", "1,2,7", "1,3,5-9": addresses 1..254, ascending and each once; empty for anything else.
std::vector<std::uint8_t> ParseAddressList(const std::string& text);

}  // namespace ks::sim
