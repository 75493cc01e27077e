/*
 * Parses option values strictly: a text is accepted whole or gives nullopt, and a value outside
 * the caller's inclusive range is refused, not clamped. ParseDuration strips a unit and leaves the
 * number to ParseBoundedDecimal, so both accept the same digits.
 */
#include "NumberOptions.h"

#include <cctype>
#include <charconv>
#include <cmath>

namespace ks::cli {
namespace {

struct Unit {
    const char* suffix;
    double seconds;
};
// Longest first, so that "min" is not taken for "m" followed by "in".
constexpr Unit Units[] = {{"min", 60}, {"ms", 0.001}, {"s", 1}, {"m", 60}, {"h", 3600}};

}  // namespace

std::optional<long> ParseBoundedInteger(const std::string& text, long low, long high) {
    if (text.empty() || text.size() > 10) return std::nullopt;
    long value = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < low || value > high) return std::nullopt;
    return value;
}

std::optional<double> ParseBoundedDecimal(const std::string& text, double low, double high) {
    if (text.empty() || text.size() > 16) return std::nullopt;
    int points = 0;
    int digits = 0;
    for (char c : text) {
        if (c == '.') {
            ++points;
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            ++digits;
        } else {
            return std::nullopt;
        }
    }
    // The checks so far bar forms that from_chars would take, such as 1e3, inf or -1. Both .5 and
    // 5. pass; a lone point has no digit and does not.
    if (points > 1 || digits == 0) return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    if (!(value >= low && value <= high)) return std::nullopt;
    return value;
}

std::optional<std::chrono::milliseconds> ParseDuration(const std::string& text,
                                                       std::chrono::milliseconds low,
                                                       std::chrono::milliseconds high) {
    std::string number = text;
    double unitSeconds = 1;
    for (const Unit& unit : Units) {
        const std::string suffix = unit.suffix;
        // The text must be longer than the suffix, so a bare "s" stays whole and fails as a
        // number.
        if (text.size() > suffix.size() && text.ends_with(suffix)) {
            number = text.substr(0, text.size() - suffix.size());
            unitSeconds = unit.seconds;
            break;
        }
    }
    const auto value = ParseBoundedDecimal(number, 0, 1e9);
    if (!value) return std::nullopt;
    // 1.5h gives 1.5 * 3600 * 1000 = 5400000 ms. Even the largest number allowed above, in hours,
    // is 3.6e15 ms and fits. The range is checked after rounding.
    const std::chrono::milliseconds duration{std::llround(*value * unitSeconds * 1000)};
    if (duration < low || duration > high) return std::nullopt;
    return duration;
}

}  // namespace ks::cli
