#pragma once

// The instrument's clock registers as requests and reads: the clock with the code in force, the
// last setting, and the writes of each.

#include <cstdint>

#include "line/Link.h"
#include "modbus/ExchangeResult.h"
#include "modbus/ModbusRequest.h"
#include "time/DeviceTimeWord.h"

namespace ks {

// The clock read on the line: its request (function 3, the clock and the code, three registers)
// and its reply.
inline constexpr int ClockReadRequestBytes = 8;
inline constexpr int ClockReadReplyBytes = 11;
// A time word's write: function 16, two registers, on the line with its CRC.
inline constexpr int ClockWriteRequestBytes = 13;

// The time word into the clock's registers, or into the last setting's.
ModbusRequest ClockWriteRequest(const DeviceTimeBytes& word);
ModbusRequest LastSettingWriteRequest(const DeviceTimeBytes& word);
// The code into its register, the high byte 0.
ModbusRequest CorrectionCodeWriteRequest(int code);

// Reads the clock's word and the code in force; both are filled only when the read went through.
ExchangeResult ReadClockAndCode(Link& link, int address, DeviceTimeBytes& word, int& code);
// Reads the last setting's word.
ExchangeResult ReadLastSetting(Link& link, int address, DeviceTimeBytes& word);

}  // namespace ks
