#pragma once

#include <chrono>
#include <string>

#include "CliHost.h"
#include "JsonText.h"
#include "commands/ClockMargin.h"
#include "line/Link.h"

namespace ks::cli {

// settime --if-off-by: the read before the write, and what it decided.
struct MarginCheck {
    bool read = false;  // the clock was read; when not, the host holds the failure
    ClockReading before;
    MarginVerdict verdict = MarginVerdict::Beyond;

    bool LeftAlone() const { return read && !NeedsSetting(verdict); }
};

// Reads the instrument's clock, as precisely as the margin needs, and judges its offset.
MarginCheck CheckMargin(Link& link, CliHost& host, std::chrono::milliseconds margin);

// "offset +12.0 ms ± 1.0 ms, within 500 ms: left alone", or what made it set the clock.
std::string MarginText(const MarginCheck& check, std::chrono::milliseconds margin);

// if_off_by_ms, and the offset read: as offset_ms and uncertainty_ms where the clock was left
// alone (it is still the offset), as offset_before_ms and uncertainty_before_ms where it was set.
void AddMarginJson(JsonObject& json, const MarginCheck& check, std::chrono::milliseconds margin);

}  // namespace ks::cli
