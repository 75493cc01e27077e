#include "text/TwoDecimalText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <system_error>

namespace ks {
namespace {

// Digits and decimal exponent of the shortest text that reads back as `magnitude`:
// magnitude = 0.d1 d2 d3 ... x 10^exponent.
struct ShortestDecimal {
    std::string digits;
    int exponent = 0;
};

ShortestDecimal Shortest(double magnitude) {
    char text[64];
    const auto [end, error] =
        std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific);
    // Scientific form: d[.ddd]e(+|-)xx, which always fits the buffer.
    (void)error;
    ShortestDecimal result;
    const char* p = text;
    for (; p != end && *p != 'e'; ++p) {
        if (*p != '.') result.digits.push_back(*p);
    }
    int scientificExponent = 0;
    if (p != end) {
        ++p;
        if (*p == '+') ++p;
        std::from_chars(p, end, scientificExponent);
    }
    result.exponent = scientificExponent + 1;
    return result;
}

// Adds one unit in the last place of a string of decimal digits.
void Increment(std::string& digits) {
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it != '9') {
            ++*it;
            return;
        }
        *it = '0';
    }
    digits.insert(digits.begin(), '1');
}

// The value's exact binary value in decimal, integer part and fraction. Each binary fraction
// place makes exactly one decimal place, so as many decimals as the double has fraction bits (up
// to 1074, for the subnormals) hold the whole value, however small.
void ExactDigits(double magnitude, std::string& integerPart, std::string& fraction) {
    int exponent = 0;
    std::frexp(magnitude, &exponent);
    const int fractionBits = std::clamp(std::numeric_limits<double>::digits - exponent, 0, 1074);
    // The largest double has 309 integer digits.
    char text[310 + 1 + 1074];
    const auto [end, error] =
        std::to_chars(text, text + sizeof text, magnitude, std::chars_format::fixed, fractionBits);
    if (error != std::errc{}) return;
    const std::string_view digits(text, static_cast<std::size_t>(end - text));
    const std::size_t point = digits.find('.');
    integerPart = std::string(digits.substr(0, point));
    fraction = point == std::string_view::npos ? "" : std::string(digits.substr(point + 1));
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
}

}  // namespace

std::string FloatToText2(double value, std::uint8_t decimals) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";

    const ShortestDecimal shortest = Shortest(std::fabs(value));
    // All digits in fixed positions: the integer part, then the fraction as far as it goes.
    std::string integerPart;
    std::string fraction;
    if (shortest.exponent > 0) {
        const auto integerLength = static_cast<std::size_t>(shortest.exponent);
        integerPart = shortest.digits.substr(0, integerLength);
        integerPart.resize(integerLength, '0');
        if (shortest.digits.size() > integerLength) {
            fraction = shortest.digits.substr(integerLength);
        }
    } else {
        integerPart = "0";
        fraction = std::string(static_cast<std::size_t>(-shortest.exponent), '0');
        fraction += shortest.digits;
    }

    // Where the shortest text stops short of the rounding digit, it may itself be a rounding of
    // the value, whatever its length: 2^49 + 0.125 reads back from "562949953421312.1". The
    // exact expansion decides there instead.
    if (fraction.size() <= decimals) ExactDigits(std::fabs(value), integerPart, fraction);

    // The first dropped digit alone decides: 5 or more is at least a half, and a half of the
    // magnitude goes up, that is away from zero.
    const bool roundUp = fraction.size() > decimals && fraction[decimals] >= '5';
    fraction.resize(decimals, '0');
    std::string kept = integerPart + fraction;
    if (roundUp) Increment(kept);

    std::string text;
    if (value < 0) text.push_back('-');
    text.append(kept, 0, kept.size() - decimals);
    if (decimals > 0) {
        text.push_back('.');
        text.append(kept, kept.size() - decimals, decimals);
    }
    return text;
}

}  // namespace ks
