/*
 * Keeps one text entry per COM number in the ports folder, under the same name that ComPortPath
 * looks for as a device link. Reading therefore passes over links and character devices, so that a
 * port mapped to a device is not read as text.
 */
#include "../ConfigPaths.h"
#include "../DeviceNodes.h"
#include "../RemoteLineStore.h"
#include "../WholeFile.h"

namespace ks::os {

std::string RemoteLineEntryPlace(int comNumber) {
    const std::string folder = PortsFolder();
    return folder.empty() ? folder : folder + "/COM" + std::to_string(comNumber);
}

std::optional<std::string> ReadRemoteLineEntry(int comNumber, std::size_t maxBytes) {
    const std::string path = RemoteLineEntryPlace(comNumber);
    if (path.empty()) return std::nullopt;
    const DeviceNode node = InspectDeviceNode(path);
    if (!node.exists || node.isLink || node.isCharacterDevice) return std::nullopt;
    FileReadResult read = ReadWholeFile(path, maxBytes);
    // Missing, unreadable and over-long entries all give nothing, so the caller cannot tell them
    // apart.
    if (read.status != FileReadStatus::Read) return std::nullopt;
    return std::move(read.contents);
}

bool WriteRemoteLineEntry(int comNumber, const std::string& text) {
    const std::string path = RemoteLineEntryPlace(comNumber);
    return !path.empty() && ReplaceWholeFile(path, text + "\n");
}

}  // namespace ks::os
