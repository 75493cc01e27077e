#pragma once

#include <optional>
#include <string>
#include <vector>

#include "CliOptions.h"

namespace ks::cli::exporter {

// A probe's target once checked: how to open it, and the line it is, so that two names of one
// line (COM5 and the device it links to) share that line's turn.
struct AdmittedTarget {
    LinkOptions link;     // the port, device or address, as --port would give it
    std::string lineKey;  // the device's resolved path, or the server's address
};

struct TargetCheck {
    std::optional<AdmittedTarget> admitted;
    std::string refusal;  // one line, when refused
};

// Which targets a probe may open. By default: the COM names of the ports folder (a device link
// or a remote entry there is the operator's own choice), and the serial devices
// /dev/serial/by-id/*, /dev/ttyUSB*, /dev/ttyACM* and /dev/ttyS*; no network address but the
// ports folder's remote entries. Patterns given add to them: one that starts with '/' is a glob
// of device paths, any other a glob of HOST:PORT.
//
// Everything is decided before anything is opened or connected: a device path is resolved (every
// link and '..') and must then match, and be a character device, as stat says; a FIFO or a
// regular file is never a line.
class TargetAllowList {
  public:
    explicit TargetAllowList(std::vector<std::string> patterns = {});

    TargetCheck Check(const std::string& target) const;

    // Whether `pattern` can be one: a device glob or a HOST:PORT glob.
    static bool ValidPattern(const std::string& pattern);

  private:
    bool DeviceAllowed(const std::string& resolved) const;
    bool AddressAllowed(const std::string& hostPort) const;

    std::vector<std::string> devicePatterns_;
    std::vector<std::string> addressPatterns_;
};

}  // namespace ks::cli::exporter
