#pragma once

#include <cstdint>

namespace ks {

// Result of the port table, the exchange and the channel read; 0 is success.
using StatusCode = std::int32_t;

inline constexpr StatusCode StatusOk = 0;
inline constexpr StatusCode StatusCannotOpenPort = 5;
inline constexpr StatusCode StatusPortSettingsFailed = 6;
inline constexpr StatusCode StatusPortWriteFailed = 16;
inline constexpr StatusCode StatusPortReadFailed = 18;
inline constexpr StatusCode StatusPortDoesNotExist = 21;
inline constexpr StatusCode NoValidReply = -10000;
// A command's exchange that came back whole with the exception bit set: a failure as much as a
// missing reply, told apart for the operator's detail line.
inline constexpr StatusCode ExceptionReply = -10001;

}  // namespace ks
