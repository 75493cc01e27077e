#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "commands/CommandHost.h"
#include "instrument/ClockSample.h"
#include "line/Link.h"

namespace ks {

// The highest address a Modbus instrument may have; those above are reserved.
inline constexpr int HighestScannedAddress = 247;

// How long a scan lets an instrument take to answer beyond the frames' own time on the line.
// The full deadline at each of 247 addresses would keep a scan of a quiet line going for seven
// minutes; an instrument answers a read within a few milliseconds.
inline constexpr std::chrono::milliseconds ScanReplyAllowance{100};

// `allowance` plus the time the clock read's request and reply take on the line at `baud`.
std::chrono::milliseconds ScanReplyDeadline(std::chrono::milliseconds allowance, std::int32_t baud);

struct ScanAnswer {
    int address = 0;
    ClockSample clock;  // its word may hold no time
};

// Tells which address is asked next and how many have answered so far.
using ScanProgress = std::function<void(int address, int answered)>;

struct ScanOutcome {
    std::vector<ScanAnswer> answers;  // the addresses that answered, in order
    // The read that met the line hung up, which ended the scan there.
    std::optional<ExchangeResult> lineGone;
};

// With the port open: reads the clock once at each address from `first` to `last`, each with
// the link's reply deadline. An instrument that answers after its deadline must not pass for
// the next address: every exchange starts on a quiet line, and a reply counts only when it
// carries the address asked. A line that has hung up ends the scan at once.
ScanOutcome ScanAddresses(Link& link, int first, int last, const ScanProgress& progress = {});

// The instrument's clock less the computer's as one read places it, with half the span it may
// lie in: the read gives whole seconds, so the span is a second wider than the exchange.
struct CoarseOffset {
    double offsetMs = 0;
    double uncertaintyMs = 0;
};
CoarseOffset OffsetOfOneRead(const ClockSample& sample);

}  // namespace ks
