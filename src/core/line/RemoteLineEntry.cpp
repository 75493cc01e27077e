#include "line/RemoteLineEntry.h"

#include "platform/ConfigPaths.h"
#include "platform/DeviceNodes.h"
#include "platform/WholeFile.h"

namespace ks {
namespace {

// An address and a line end, with room to spare.
constexpr std::size_t LongestEntry = 512;

}  // namespace

std::optional<RemoteAddress> RemoteLineEntry(int comNumber) {
    const std::string path = os::RemoteLineEntryPath(comNumber);
    if (path.empty()) return std::nullopt;
    const os::DeviceNode node = os::InspectDeviceNode(path);
    if (!node.exists || node.isLink || node.isCharacterDevice) return std::nullopt;
    const os::FileReadResult read = os::ReadWholeFile(path, LongestEntry);
    if (read.status != os::FileReadStatus::Read) return std::nullopt;
    return ParseRemoteAddress(read.contents);
}

bool PlaceRemoteLineEntry(int comNumber, const RemoteAddress& address) {
    const std::string path = os::RemoteLineEntryPath(comNumber);
    return !path.empty() && os::ReplaceWholeFile(path, address.Text() + "\n");
}

}  // namespace ks
