/*
 * Sets the shared globals back one by one; a new one that an exchange changes needs its line here
 * too.
 */
#include "LinkState.h"

#include "SharedState.h"

namespace ks::test {

void ResetLinkState(std::int32_t baud) {
    PortTable = {};
    RequestedPorts = 0;
    OpenedPorts = 0;
    BaudRate = baud;
    ExchangeOverlapped = {};
    DeviceAddress = 1;
    ActivePort = os::InvalidPort;
    AbortFlag = 0;
}

}  // namespace ks::test
