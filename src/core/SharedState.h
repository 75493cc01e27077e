#pragma once

// The one set of module-level state that the port table, the exchange and the commands share.
// Callers set DeviceAddress, ActivePort and AbortFlag right before each exchange.

#include <array>
#include <atomic>
#include <cstdint>

#include "StatusCode.h"
#include "platform/IoEvent.h"
#include "platform/SerialPort.h"

namespace ks {

using os::PortHandle;

inline constexpr int PortCount = 32;

struct PortRecord {
    PortHandle handle = os::InvalidPort;
    StatusCode status = StatusOk;  // result of the last opening; kept after the close
};

// The exchange's I/O context: the completion event and the record's four words, which a
// command creates after its port is open and releases when its exchanges are done.
struct TOverlapped {
    std::uint32_t Internal = 0;
    std::uint32_t InternalHigh = 0;
    std::uint32_t Offset = 0;
    std::uint32_t OffsetHigh = 0;
    os::EventHandle hEvent = os::InvalidEvent;
};

// Port table.
extern std::array<PortRecord, PortCount> PortTable;
extern std::uint32_t RequestedPorts;
extern std::uint32_t OpenedPorts;
extern std::int32_t BaudRate;

// Exchange.
extern std::array<std::uint8_t, 256> ExchangeBuffer;
extern std::array<std::uint8_t, 2048> GatherBuffer;
extern std::int32_t DeviceAddress;
extern PortHandle ActivePort;
extern std::atomic<std::int32_t> AbortFlag;  // may be set from another thread to stop a wait
extern TOverlapped ExchangeOverlapped;

}  // namespace ks
