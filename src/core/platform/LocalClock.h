#pragma once

#include "../DateTime.h"

namespace ks::os {

// The computer's local wall-clock time, split into calendar fields (milliseconds included).
DateTimeFields ReadLocalWallClock();

}  // namespace ks::os
