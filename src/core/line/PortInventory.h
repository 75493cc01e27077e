#pragma once

#include <optional>
#include <string>
#include <vector>

#include "line/RemoteAddress.h"
#include "platform/DeviceNodes.h"

namespace ks {

// What COMn leads to now.
struct ComPortEntry {
    int comNumber = 1;
    std::string path;     // what COMn opens: its entry in the ports folder, else /dev/ttyS<n-1>
    bool linked = false;  // the ports folder names it
    // A link left by a simulated instrument that was killed: never opened (see os/LockFile.h).
    bool stale = false;
    os::DeviceNode node;
    std::optional<RemoteAddress> remote;  // the line through a device server its entry names
};

// A serial device present that no COM name leads to.
struct UnreachedDevice {
    std::string path;  // its stable name where it has one
    os::DeviceNode node;
};

struct PortInventory {
    std::vector<ComPortEntry> ports;  // COM1..COM32
    std::vector<UnreachedDevice> unreached;
};

// COM1..COM32 with what each leads to, then the serial devices present that none reaches, each
// device once (by its stable name where it has one).
PortInventory TakePortInventory();

}  // namespace ks
