#pragma once

#include "line/LineChoice.h"
#include "line/Link.h"

namespace ks {

// With the port open: writes `code` (0..63) to register 0x0EE2, its high byte 0, as CorrectTime
// does. False when the write was not confirmed.
bool WriteCorrectionCode(Link& link, const LineChoice& line, int code);

}  // namespace ks
