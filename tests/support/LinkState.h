#pragma once

#include <cstdint>

namespace ks::test {

// Puts the port table and the exchange's shared state back as the program starts with them,
// with `baud` as the speed of the next opening, so that no test inherits an earlier one's ports.
void ResetLinkState(std::int32_t baud);

}  // namespace ks::test
