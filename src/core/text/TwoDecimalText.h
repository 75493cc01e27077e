#pragma once

#include <cstdint>
#include <string>

namespace ks {

// Fixed-point text of `value` with exactly `decimals` digits after a "." (none and no point for
// 0), whatever the locale: no width, no blanks, no grouping, at least one integer digit. Halves
// round away from zero, judged on the shortest decimal that reads back as the same double, so
// 2.675 gives "2.68" although its double lies a little below. Every negative value gets its
// "-", also one that rounds to zero ("-0.00"). Not-a-number and infinities give "NAN", "INF",
// "-INF".
std::string FloatToText2(double value, std::uint8_t decimals);

}  // namespace ks
