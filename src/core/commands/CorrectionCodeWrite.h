#pragma once

#include "line/LineChoice.h"
#include "line/Link.h"
#include "modbus/ExchangeResult.h"

namespace ks {

// With the port open: writes `code` (0..63) to the correction code's register, its high byte 0.
ExchangeResult WriteCorrectionCode(Link& link, const LineChoice& line, int code);

}  // namespace ks
