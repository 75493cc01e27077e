/*
 * Defines the single copy of the shared state, which starts with no port requested or opened and
 * every handle invalid.
 */
#include "SharedState.h"

namespace ks {

std::array<PortRecord, PortCount> PortTable{};
std::uint32_t RequestedPorts = 0;
std::uint32_t OpenedPorts = 0;
std::int32_t BaudRate = 9600;

std::array<std::uint8_t, 256> ExchangeBuffer{};
std::array<std::uint8_t, 2048> GatherBuffer{};
std::int32_t DeviceAddress = 0;
PortHandle ActivePort = os::InvalidPort;
std::atomic<std::int32_t> AbortFlag{0};
TOverlapped ExchangeOverlapped{};

}  // namespace ks
