/*
 * Takes a snapshot in two passes that must run in this order. The first resolves each COM number
 * and gathers the device names it leads to; the second goes through the serial devices the system
 * lists and reports those whose name was not gathered.
 */
#include "line/PortInventory.h"

#include <algorithm>

#include "line/Link.h"
#include "line/RemoteLineEntry.h"
#include "platform/ConfigPaths.h"
#include "platform/LockFile.h"
#include "platform/SerialPort.h"

namespace ks {

PortInventory TakePortInventory() {
    PortInventory inventory;
    const std::string folder = os::PortsFolder();
    std::vector<std::string> reached;
    for (int com = 1; com <= PortCount; ++com) {
        ComPortEntry entry;
        entry.comNumber = com;
        entry.path = os::ComPortPath(com);
        // The added slash keeps a sibling folder whose name merely begins the same from matching.
        entry.linked = !folder.empty() && entry.path.starts_with(folder + "/");
        entry.stale = entry.linked && os::LockFileAbandoned(os::LinkLockPath(entry.path));
        entry.node = os::InspectDeviceNode(entry.path);
        entry.remote = RemoteLineEntry(com);
        if (!entry.node.device.empty()) reached.push_back(entry.node.device);
        inventory.ports.push_back(std::move(entry));
    }
    for (const std::string& path : os::SerialDevicesPresent()) {
        os::DeviceNode node = os::InspectDeviceNode(path);
        if (node.device.empty()) continue;
        if (std::find(reached.begin(), reached.end(), node.device) != reached.end()) continue;
        // Gathered here too, so a device listed under two paths is reported once, under the first.
        reached.push_back(node.device);
        inventory.unreached.push_back({path, std::move(node)});
    }
    return inventory;
}

}  // namespace ks
