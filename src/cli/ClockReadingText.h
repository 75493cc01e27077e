#pragma once

#include <iosfwd>
#include <string>

#include "JsonText.h"
#include "commands/ClockReadCommand.h"

namespace ks::cli {

// The reading as a short aligned block, one line a value.
void PrintClockReading(std::ostream& out, const ClockReading& reading);

// offset_ms and uncertainty_ms, the bound rounded up, never down; with `when`, named for it:
// offset_before_ms and uncertainty_before_ms.
void AddOffset(JsonObject& json, const ClockReading& reading, const std::string& when = "");

// The reading's keys: instrument_time, host_time, offset_ms, uncertainty_ms, last_setting,
// correction_code, drift_ppm, drift_uncertainty_ppm, reads, seconds.
void AddClockReading(JsonObject& json, const ClockReading& reading);

// The time a clock write stood for, in the form of the instrument's own text; a time before 2000
// goes out as the word that marks the clock unset.
std::string WrittenTimeText(TDateTime written);

// A time as the tables show it, readable and sortable like the JSON form:
// "2024-05-01 12:00:00.044".
std::string ShownTime(TDateTime value);

// "+2345.0 ms ± 6.3 ms"
std::string OffsetText(const ClockReading& reading);

// The drift since the last setting with what the offset's uncertainty allows it to be off by:
// "+2.72 ppm ± 0.05 ppm"; "too early to tell" while that bound is wider than the drift itself
// and wider than the correction's zero band, so no code could be chosen from it yet.
std::string DriftText(const ClockReading& reading);
// Whether the drift's bound is still too wide to say anything: just after a setting.
bool DriftTooEarlyToTell(const ClockReading& reading);

// Shown in place of a drift that cannot be told yet.
inline constexpr const char* DriftTooEarlyText = "too early to tell";

// An offset known to a fraction of a second, in seconds: "+0.4 s ± 0.5 s".
std::string SecondsOffsetText(double offsetMs, double uncertaintyMs);

// Readings of several addresses as a table: its header, a row per reading, and a row for an
// address that gave none.
std::string ClockTableHeader();
std::string ClockTableRow(int address, const ClockReading& reading);
std::string ClockTableFailedRow(int address, const std::string& failure);

}  // namespace ks::cli
