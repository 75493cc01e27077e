#pragma once

#include <string>
#include <vector>

namespace ks::os {

// The system's own text for one of its error numbers (errno here, GetLastError on Windows).
std::string SystemErrorText(int systemError);

// What one of those numbers means for a port that did not open.
// StaleLink: a link in the ports folder whose simulated instrument was killed (see LockFile.h).
enum class SystemReason { Other, AccessDenied, NoSuchDevice, InUse, NotATerminal, StaleLink };
SystemReason ClassifySystemError(int systemError);

// What the system says about the path a port opens, for the operator's detail line and the
// port list. Nothing here opens the device: opening a line can drop its modem lines.
struct DeviceNode {
    bool isLink = false;     // the path itself is a symbolic link
    std::string linkTarget;  // where that link points, as written in it
    bool exists = false;     // something is there once every link is followed
    std::string device;      // the path with every link resolved, when it exists
    bool isCharacterDevice = false;
    bool mayOpen = false;          // this user may open it for reading and writing
    std::string group;             // the group that owns it, by name
    bool userInGroup = false;      // the group database lists this user in that group
    bool sessionHasGroup = false;  // this process runs with that group now
};
DeviceNode InspectDeviceNode(const std::string& path);

// The serial devices present: their stable names first (StableSerialNamesFolder()), then the
// USB adapters' numbered names.
std::vector<std::string> SerialDevicesPresent();

// Where a USB adapter's names stay the same from one plugging to the next.
std::string StableSerialNamesFolder();

// `path` made absolute against the current folder; as it is when it is absolute already.
std::string AbsolutePath(const std::string& path);

// Makes `linkPath` a symbolic link to `target` in one step, creating the folders it needs and
// replacing whatever entry of another kind than a folder is there. 0, or the system's reason.
int PlaceSymbolicLink(const std::string& linkPath, const std::string& target);

}  // namespace ks::os
