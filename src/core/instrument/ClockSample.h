#pragma once

#include "instrument/ClockRegisters.h"
#include "line/Link.h"
#include "modbus/ExchangeResult.h"
#include "time/DateTime.h"
#include "time/DeviceTimeWord.h"

namespace ks {

// One read of the clock and the code in force, with the span on the computer's clock in which
// the instrument can have taken its value: after the request's last byte reached it, before its
// reply began.
struct ClockSample {
    DeviceTimeWord word = 0;
    TDateTime value = 0;
    int code = 0;
    TDateTime earliest = 0;
    TDateTime latest = 0;
};

// With the port open: the read, and `sample` filled when it went through.
ExchangeResult SampleClock(Link& link, int address, ClockSample& sample);

}  // namespace ks
