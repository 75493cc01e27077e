/*
 * Turns clock readings into text: the fragments and aligned tables a person reads, and the keys of
 * the JSON objects. Numbers pass through the small helpers at the top, which fix the sign, the
 * decimals and the rounding, so the block, the table and the offset lines agree on their form. A
 * drift has one extra stage: a test decides whether its bound is narrow enough to show, and a
 * fixed phrase stands in otherwise. The JSON side skips that test and gives the plain figures,
 * with null where the reading has none.
 */
#include "ClockReadingText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>

#include "instrument/CorrectionScale.h"

namespace ks::cli {
namespace {

// Fixed-point with a sign, a point whatever the locale.
std::string Signed(double value, int decimals) {
    // The digits are made from the absolute value and the sign is put on afterwards, so zero comes
    // out as "+0.0". A number too long for the 64 characters shows as "?" after its sign.
    char text[64];
    const auto [end, error] = std::to_chars(text, text + sizeof text, std::fabs(value),
                                            std::chars_format::fixed, decimals);
    const std::string digits = error == std::errc{} ? std::string(text, end) : "?";
    return (value < 0 ? "-" : "+") + digits;
}

// Signed puts exactly one sign character in front, so dropping the first character leaves the bare
// digits.
std::string Unsigned(double value, int decimals) {
    const std::string text = Signed(value, decimals);
    return text.substr(1);
}

// A bound shown no smaller than it is: rounded up at its last decimal.
double RoundedUp(double value, int decimals) {
    // The 1e-9 taken off before ceil absorbs binary noise, so a value already at its last decimal
    // stays put. With one decimal, 6.21 becomes 62.1, then 63, then 6.3, while 6.3 stays 6.3.
    const double scale = std::pow(10.0, decimals);
    return std::ceil(value * scale - 1e-9) / scale;
}

std::string Bound(double value, int decimals) {
    return Unsigned(RoundedUp(value, decimals), decimals);
}

}  // namespace

std::string ShownTime(TDateTime value) {
    // Zero-padded from year to millisecond, a four-digit year gives 23 characters, the width
    // ClockTableRow reserves for this column.
    const DateTimeFields f = DecodeDateTime(value);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", f.year, f.month, f.day,
                  f.hour, f.minute, f.second, f.millisecond);
    return text;
}

std::string WrittenTimeText(TDateTime written) {
    if (written < DateTime2000) return "FF FF FF FF (clock marked as not set)";
    const DateTimeFields f = DecodeDateTime(written);
    char text[32];
    std::snprintf(text, sizeof text, "%02d.%02d.%04d  %02d:%02d:%02d", f.day, f.month, f.year,
                  f.hour, f.minute, f.second);
    return text;
}

std::string OffsetText(const ClockReading& reading) {
    return Signed(reading.offsetMs, 1) + " ms \u00b1 " + Bound(reading.uncertaintyMs, 1) + " ms";
}

std::string SecondsOffsetText(double offsetMs, double uncertaintyMs) {
    return Signed(offsetMs / 1000, 1) + " s \u00b1 " + Unsigned(uncertaintyMs / 1000, 1) + " s";
}

bool DriftTooEarlyToTell(const ClockReading& reading) {
    // Just after a setting the bound is thousands of ppm, and printing it alarms more than it
    // informs; a small bound over a drift near zero still says the clock needs no correction.
    const double drift = std::fabs(reading.driftPpm.value_or(0));
    const double zeroBand = CorrectionBounds[0];
    // Both conditions must hold. A drift of 2.72 with a bound of 0.05 fails the first and is
    // shown; a drift of 5 with a bound of 3000 passes the first and is withheld if 3000 also
    // exceeds the zero band.
    return reading.driftUncertaintyPpm > drift && reading.driftUncertaintyPpm > zeroBand;
}

std::string DriftText(const ClockReading& reading) {
    if (DriftTooEarlyToTell(reading)) return DriftTooEarlyText;
    return Signed(reading.driftPpm.value_or(0), 2) + " ppm \u00b1 " +
           Unsigned(reading.driftUncertaintyPpm, 2) + " ppm";
}

std::string ClockTableHeader() {
    // The spacing follows the widths in ClockTableRow (7, 23, 12 and 11, two spaces between), so
    // change the two together.
    return "address  instrument time          offset        uncertainty  drift";
}

std::string ClockTableRow(int address, const ClockReading& r) {
    char row[160];
    // The temporary strings behind c_str() live until this whole call ends. Drift comes last and
    // unpadded, so its varying length shifts no other column.
    std::snprintf(row, sizeof row, "%7d  %-23s  %-12s  %-11s  %s", address,
                  ShownTime(r.instrumentTime).c_str(), (Signed(r.offsetMs, 1) + " ms").c_str(),
                  (Bound(r.uncertaintyMs, 1) + " ms").c_str(),
                  r.driftPpm ? DriftText(r).c_str() : "unknown");
    return row;
}

std::string ClockTableFailedRow(int address, const std::string& failure) {
    char start[16];
    std::snprintf(start, sizeof start, "%7d  ", address);
    // The failure text is joined as a string, outside the small buffer, so its length does not
    // matter.
    return start + ("failed: " + failure);
}

void PrintClockReading(std::ostream& out, const ClockReading& r) {
    out << "instrument time   " << ShownTime(r.instrumentTime) << '\n';
    out << "computer time     " << ShownTime(r.hostTime) << '\n';
    out << "offset            " << OffsetText(r)
        << (r.offsetMs > 0 ? " (the instrument is ahead)" : " (the instrument is behind)") << '\n';
    out << "last setting      " << (r.lastSetting ? ShownTime(*r.lastSetting) : "not set") << '\n';
    out << "correction code   " << r.correctionCode << '\n';
    std::string drift = "unknown";
    if (r.driftPpm) {
        drift = DriftText(r);
        // This compares contents, not pointers, since drift is a std::string; the suffix belongs
        // to a figure and would make no sense after the phrase.
        if (drift != DriftTooEarlyText) drift += " since the last setting";
    }
    out << "drift             " << drift << '\n';
    out << "read in           " << r.reads << " exchanges, " << Unsigned(r.seconds, 1) << " s\n";
}

void AddOffset(JsonObject& json, const ClockReading& r, const std::string& when) {
    // With "before" the infix is "_before", giving offset_before_ms; empty, it leaves offset_ms.
    const std::string infix = when.empty() ? "" : "_" + when;
    json.Number("offset" + infix + "_ms", r.offsetMs, 2)
        .Number("uncertainty" + infix + "_ms", RoundedUp(r.uncertaintyMs, 2), 2);
}

void AddClockReading(JsonObject& json, const ClockReading& r) {
    json.Time("instrument_time", r.instrumentTime).Time("host_time", r.hostTime);
    AddOffset(json, r);
    if (r.lastSetting) {
        json.Time("last_setting", *r.lastSetting);
    } else {
        json.Null("last_setting");
    }
    json.Integer("correction_code", r.correctionCode);
    // The two drift keys are filled or null together, so a reader finds the same keys in either
    // case.
    if (r.driftPpm) {
        json.Number("drift_ppm", *r.driftPpm, 3)
            .Number("drift_uncertainty_ppm", r.driftUncertaintyPpm, 3);
    } else {
        json.Null("drift_ppm").Null("drift_uncertainty_ppm");
    }
    json.Integer("reads", r.reads).Number("seconds", r.seconds, 1);
}

}  // namespace ks::cli
