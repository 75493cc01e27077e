/*
 * Points a COM name at a local device or at a remote address. Both functions work alike: find
 * where the entry belongs, inspect what is there now, note what it led to or refuse, and write
 * only as the last step. A refusal therefore leaves the entry as it was. A link is examined before
 * an address entry, and an existing entry counts as foreign only once it has proved to be neither.
 */
#include "line/PortLinking.h"

#include "line/RemoteLineEntry.h"
#include "platform/ConfigPaths.h"
#include "platform/DeviceNodes.h"
#include "platform/RemoteLineStore.h"

namespace ks {
namespace {

// A link to a port's own device, which only --force replaces; a pseudo-terminal is a simulated
// instrument's, gone when it ends.
bool LeadsToRealDevice(const os::DeviceNode& node) {
    // A link to /dev/pts/3 gives false and is replaced without force; one to a character device
    // such as /dev/ttyUSB0 gives true.
    return node.isCharacterDevice && !node.device.starts_with("/dev/pts/");
}

}  // namespace

PortLinkOutcome LinkComPort(int comNumber, const std::string& device, bool force) {
    PortLinkOutcome outcome;
    // A symbolic link resolves a relative target from its own folder, not from the caller's, so
    // the path is made absolute before it is compared or stored.
    outcome.device = os::AbsolutePath(device);
    const std::string folder = os::PortsFolder();
    if (folder.empty()) {
        outcome.result = PortLinkResult::NoPortsFolder;
        return outcome;
    }
    outcome.linkPath = folder + "/COM" + std::to_string(comNumber);

    const os::DeviceNode wanted = os::InspectDeviceNode(outcome.device);
    // Refused even with force, which excuses only a path where nothing exists yet.
    if (wanted.exists && !wanted.isCharacterDevice) {
        outcome.result = PortLinkResult::NotADevice;
        return outcome;
    }
    if (!wanted.exists && !force) {
        outcome.result = PortLinkResult::DeviceMissing;
        return outcome;
    }

    const os::DeviceNode existing = os::InspectDeviceNode(outcome.linkPath);
    if (existing.isLink) {
        outcome.previous = existing.linkTarget;
        // Equal by the link's text, or by the device both end at when the texts differ, as with a
        // stable name and the node behind it. A link that leads nowhere is compared by its text
        // alone.
        const bool same = existing.linkTarget == outcome.device ||
                          (existing.exists && existing.device == wanted.device);
        if (same) {
            outcome.result = PortLinkResult::AlreadyLinked;
            return outcome;
        }
        if (LeadsToRealDevice(existing) && !force) {
            outcome.result = PortLinkResult::OtherDevice;
            return outcome;
        }
    } else if (const std::optional<RemoteAddress> remote = RemoteLineEntry(comNumber)) {
        // An entry holding an address is replaced without force; the old address is handed back in
        // the outcome.
        outcome.previous = remote->Text();
    } else if (existing.exists) {
        outcome.result = PortLinkResult::NotALink;
        return outcome;
    }

    outcome.systemError = os::PlaceSymbolicLink(outcome.linkPath, outcome.device);
    outcome.result = outcome.systemError == 0 ? PortLinkResult::Linked : PortLinkResult::Failed;
    return outcome;
}

PortLinkOutcome LinkComToAddress(int comNumber, const RemoteAddress& address, bool force) {
    PortLinkOutcome outcome;
    outcome.device = address.Text();
    outcome.linkPath = os::RemoteLineEntryPlace(comNumber);
    if (outcome.linkPath.empty()) {
        outcome.result = PortLinkResult::NoPortsFolder;
        return outcome;
    }
    const os::DeviceNode existing = os::InspectDeviceNode(outcome.linkPath);
    if (existing.isLink) {
        outcome.previous = existing.linkTarget;
        if (LeadsToRealDevice(existing) && !force) {
            outcome.result = PortLinkResult::OtherDevice;
            return outcome;
        }
    } else if (const std::optional<RemoteAddress> remote = RemoteLineEntry(comNumber)) {
        outcome.previous = remote->Text();
        if (outcome.previous == outcome.device) {
            outcome.result = PortLinkResult::AlreadyLinked;
            return outcome;
        }
    } else if (existing.exists) {
        outcome.result = PortLinkResult::NotALink;
        return outcome;
    }
    outcome.result =
        PlaceRemoteLineEntry(comNumber, address) ? PortLinkResult::Linked : PortLinkResult::Failed;
    return outcome;
}

}  // namespace ks
