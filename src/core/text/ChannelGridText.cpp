/*
 * Builds the texts of the channel grid. GridRowTexts fills a row from left to right and stops at
 * the first failed verdict; its values go through ChannelValueText, which adds leading blanks and
 * the marker to the number from ChannelNumberText. That number is rounded on decimal digits held
 * in a string, not by floating-point arithmetic.
 */
#include "text/ChannelGridText.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace ks {

// The order must match the column constants in the header: the title of ReadyColumn stands at
// index 1, and so on.
const std::array<const char*, GridColumnCount> GridColumnTitles = {
    "", "RDY", "  KS", "     Статус", "  Напряжение 1", "  Напряжение 2", "  Напряжение 3"};

namespace {

constexpr const char* CellPlus = "   +";
constexpr const char* CellMinus = "   -";

// Values whose magnitude lies strictly between these are marked in the current readings.
constexpr double MarkerLow = 0.00009;
constexpr double MarkerHigh = 0.1;

constexpr int FixedDecimals = 7;
constexpr int SignificantDigits = 18;

// The value's 18 significant digits, correctly rounded: value = d.ddd... x 10^exponent.
struct Decimal {
    std::string digits;
    int exponent = 0;
};

Decimal SignificantDecimal(double magnitude) {
    char text[64];
    // The precision counts the digits after the point, hence one less than the significant digits.
    const auto result = std::to_chars(text, text + sizeof text, magnitude,
                                      std::chars_format::scientific, SignificantDigits - 1);
    Decimal d;
    const char* p = text;
    for (; p != result.ptr && *p != 'e'; ++p) {
        if (*p != '.') d.digits.push_back(*p);
    }
    if (p != result.ptr) {
        ++p;
        // from_chars does not accept a leading plus sign, so "e+05" has to be read from the 0.
        if (*p == '+') ++p;
        std::from_chars(p, result.ptr, d.exponent);
    }
    return d;
}

// Adds one in the last place and carries: "0299" becomes "0300". A string of nines grows by a
// digit, "999" to "1000".
void IncrementDigits(std::string& digits) {
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it != '9') {
            ++*it;
            return;
        }
        *it = '0';
    }
    digits.insert(digits.begin(), '1');
}

// Scientific form for values too large for the fixed form: the significant digits without
// trailing zeros, the separator only where a fraction follows.
std::string GeneralText(bool negative, const Decimal& d, const std::string& separator) {
    // 2.5e20 has the digits 25 followed by zeros and the exponent 20; with a point as separator it
    // becomes "2.5E20".
    std::string mantissa = d.digits;
    while (mantissa.size() > 1 && mantissa.back() == '0') mantissa.pop_back();
    std::string text = negative ? "-" : "";
    text.push_back(mantissa[0]);
    if (mantissa.size() > 1) text += separator + mantissa.substr(1);
    return text + "E" + std::to_string(d.exponent);
}

}  // namespace

// Example: 0.00390625 has the digits 390625... and exponent -3. Units down to the 7th decimal give
// "00039062"; the next digit is 5, so this becomes "00039063" and the text 0.0039063.
std::string ChannelNumberText(double value, const std::string& separator) {
    const bool negative = value < 0;
    const Decimal d = SignificantDecimal(std::fabs(value));
    const int integerDigits = d.exponent + 1;
    if (integerDigits > SignificantDigits) return GeneralText(negative, d, separator);

    // Every digit from the units (or the highest integer digit) down to the 7th decimal.
    const int top = std::max(integerDigits, 1) - 1;
    // The digit that stands for 10^power. Places before the first or after the last known digit
    // are zeros.
    auto digitAt = [&d](int power) {
        const int index = d.exponent - power;
        return index >= 0 && index < static_cast<int>(d.digits.size()) ? d.digits[index] : '0';
    };
    std::string kept;
    for (int power = top; power >= -FixedDecimals; --power) kept.push_back(digitAt(power));
    // Halves go up, away from zero.
    if (digitAt(-FixedDecimals - 1) >= '5') IncrementDigits(kept);

    // A negative value that rounds to zero loses its minus sign: -0.00000001 shows as 0.0000000.
    const bool allZero = kept.find_first_not_of('0') == std::string::npos;
    std::string text = negative && !allZero ? "-" : "";
    // The split is counted from the end, so a digit gained by a carry falls into the integer part.
    text.append(kept, 0, kept.size() - FixedDecimals);
    text += separator;
    text.append(kept, kept.size() - FixedDecimals, FixedDecimals);
    return text;
}

std::string ChannelValueText(double value, bool withMarker, const std::string& separator) {
    // 0.5 gets three blanks and -0.5 two, which makes both texts equally wide.
    std::string text = value < 0 ? "  " : "   ";
    text += ChannelNumberText(value, separator);
    const double magnitude = std::fabs(value);
    // Tests the value before rounding, both limits excluded: 0.09999999 is marked although it
    // shows as 0.1000000, while 0.1 is not.
    if (withMarker && magnitude > MarkerLow && magnitude < MarkerHigh) text += MeasureMarker;
    return text;
}

std::string StatusBitsText(std::uint8_t status) {
    std::string text = "  ";
    // 0x85 gives "10000101" after the two blanks.
    for (int bit = 7; bit >= 0; --bit) text.push_back(((status >> bit) & 1) != 0 ? '1' : '0');
    return text;
}

GridRowCells GridRowTexts(const ChannelReading& reading, const std::string& separator) {
    GridRowCells cells{};
    cells[ReadyColumn] = reading.ready ? CellPlus : CellMinus;
    if (!reading.ready) return cells;
    cells[ChecksumColumn] = reading.checksumOk ? CellPlus : CellMinus;
    if (!reading.checksumOk) return cells;
    cells[StatusColumn] = StatusBitsText(reading.status);
    const bool current = reading.statistic == StatisticCurrent;
    for (int k = 0; k < ChannelValueCount; ++k) {
        // ChannelValueCount must not exceed GridColumnCount - FirstValueColumn = 3, or this writes
        // past the row.
        cells[FirstValueColumn + k] = ChannelValueText(reading.shown[k], current, separator);
    }
    return cells;
}

// Channels count from 0 in the code and from 1 on the screen.
std::string ChannelRowTitle(int channel) {
    return "  Канал " + std::to_string(channel + 1);
}

}  // namespace ks
