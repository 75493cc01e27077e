/*
 * Decides whether a probe may use the target it names, and gives back the link options to open it
 * with and a key for the line. Check tries three readings in turn: a COM name looked up in the
 * ports folder, a remote address, and a device path. Each has its own rule for admission, and the
 * first reading that fits settles the answer. The key is the resolved device path or the address
 * text, so that different names for one device come out equal.
 */
#include "exporter/TargetAllowList.h"

#include <fnmatch.h>
#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "line/PortTable.h"
#include "line/RemoteAddress.h"
#include "line/RemoteLineEntry.h"
#include "platform/ConfigPaths.h"

namespace ks::cli::exporter {
namespace {

namespace fs = std::filesystem;

const char* const DefaultDevicePatterns[] = {"/dev/serial/by-id/*", "/dev/ttyUSB*", "/dev/ttyACM*",
                                             "/dev/ttyS*"};

// With FNM_PATHNAME a '*' does not cross a slash: "/dev/ttyUSB*" matches /dev/ttyUSB0 but not
// /dev/ttyUSB0/x.
bool Matches(const std::string& pattern, const std::string& text) {
    return ::fnmatch(pattern.c_str(), text.c_str(), FNM_PATHNAME) == 0;
}

// stat follows links, so it is the file at the end of a link that is judged.
bool IsCharacterDevice(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
}

// Every link and '..' resolved; empty where the path does not lead to anything.
std::string Resolved(const std::string& path) {
    std::error_code error;
    const fs::path canonical = fs::canonical(path, error);
    return error ? std::string() : canonical.string();
}

// Builds the text the address patterns are matched against. An IPv6 host gets brackets to keep its
// colons apart from the port's: host ::1 with port 4000 gives [::1]:4000.
std::string HostPort(const RemoteAddress& address) {
    const bool v6 = address.host.find(':') != std::string::npos;
    return (v6 ? "[" + address.host + "]" : address.host) + ":" + address.port;
}

TargetCheck Refused(std::string why) {
    return {std::nullopt, std::move(why)};
}

// The ports folder's remote entries, by their address.
bool IsPortsFolderRemote(const RemoteAddress& address) {
    // Looked up anew for each check, so a change to the entries counts from the next probe on.
    for (int com = 1; com <= PortCount; ++com) {
        const auto entry = RemoteLineEntry(com);
        if (entry && entry->Text() == address.Text()) return true;
    }
    return false;
}

}  // namespace

TargetAllowList::TargetAllowList(std::vector<std::string> patterns) {
    // The built-in device patterns are always in; the given ones can only widen the list. There
    // are no built-in address patterns, so without given ones AddressAllowed is false for every
    // address.
    for (const char* p : DefaultDevicePatterns) devicePatterns_.emplace_back(p);
    for (std::string& p : patterns) {
        (p.starts_with('/') ? devicePatterns_ : addressPatterns_).push_back(std::move(p));
    }
}

bool TargetAllowList::ValidPattern(const std::string& pattern) {
    if (pattern.empty() || pattern.size() > 256) return false;
    if (pattern.starts_with('/')) return true;
    // The last colon divides host from port, and both sides need at least one character: "host:*"
    // is valid, ":4000" and "host:" are not.
    const std::size_t colon = pattern.rfind(':');
    return colon != std::string::npos && colon > 0 && colon + 1 < pattern.size();
}

bool TargetAllowList::DeviceAllowed(const std::string& resolved) const {
    for (const std::string& p : devicePatterns_) {
        if (Matches(p, resolved)) return true;
    }
    return false;
}

bool TargetAllowList::AddressAllowed(const std::string& hostPort) const {
    for (const std::string& p : addressPatterns_) {
        if (Matches(p, hostPort)) return true;
    }
    return false;
}

TargetCheck TargetAllowList::Check(const std::string& target) const {
    AdmittedTarget admitted;
    admitted.link.baud = 2400;
    if (const auto port = ParsePortName(target)) {
        // ParsePortName counts from 0 and the COM names from 1: index 4 is COM5.
        const int com = *port + 1;
        admitted.link.portIndex = *port;
        // A remote entry wins over a device link of the same number. The link keeps just the port
        // index; the address serves as the line's key.
        if (const auto remote = RemoteLineEntry(com)) {
            admitted.lineKey = remote->Text();
            return {admitted, {}};
        }
        // Only a name the operator linked in the ports folder: COMn alone would open a serial
        // port of the system's own choosing.
        const std::string entry = os::PortsFolder() + "/COM" + std::to_string(com);
        std::error_code error;
        // symlink_status looks at the entry itself and does not follow it. On an error, as for a
        // missing entry, the status is no symlink, so the target is refused and `error` needs no
        // check of its own.
        if (os::PortsFolder().empty() || !fs::is_symlink(fs::symlink_status(entry, error))) {
            return Refused("COM" + std::to_string(com) + " has no entry in the ports folder");
        }
        const std::string device = Resolved(entry);
        if (device.empty() || !IsCharacterDevice(device)) {
            return Refused("COM" + std::to_string(com) + " leads to no character device");
        }
        // The device behind the name, not the name, is the key: COM5 and the path it links to then
        // wait for the same turn.
        admitted.lineKey = device;
        return {admitted, {}};
    }
    if (const auto remote = ParseRemoteAddress(target)) {
        // The ports folder is compared by the full text, the allow-list by host and port alone, so
        // one pattern admits an address whatever its scheme.
        if (!IsPortsFolderRemote(*remote) && !AddressAllowed(HostPort(*remote))) {
            return Refused(remote->Text() +
                           " is neither a ports-folder entry nor allowed by --allow HOST:PORT");
        }
        admitted.link.remote = *remote;
        admitted.lineKey = remote->Text();
        return {admitted, {}};
    }
    if (!target.starts_with('/')) {
        return Refused("a target is COMn, a device path or tcp://HOST:PORT or rfc2217://HOST:PORT");
    }
    const std::string device = Resolved(target);
    if (device.empty()) return Refused(target + " does not exist");
    // A name under /dev/serial/by-id stands for the device it links to.
    const bool byId = Matches("/dev/serial/by-id/*", target);
    // The by-id name is matched as it was given, since resolving it leads out of that folder, for
    // instance to /dev/ttyUSB0. Any other path is matched after resolving, so a link with a
    // fitting name cannot bring in a different file.
    if (!byId && !DeviceAllowed(device)) {
        return Refused(target + " (" + device + ") is not a serial device the allow-list admits");
    }
    if (!IsCharacterDevice(device)) return Refused(target + " is not a character device");
    // The resolved path goes into the link, so what is opened is the path that was checked, not
    // the link it was reached by.
    admitted.link.device = device;
    admitted.lineKey = device;
    return {admitted, {}};
}

}  // namespace ks::cli::exporter
