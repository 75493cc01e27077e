#pragma once

#include <string>

#include "line/RemoteAddress.h"

namespace ks {

enum class PortLinkResult {
    Linked,         // the link is there now
    AlreadyLinked,  // it was there already
    DeviceMissing,  // nothing at the device path (--force links it all the same)
    NotADevice,     // the device path is no character device
    OtherDevice,    // COMn leads to another device present (--force replaces it)
    NotALink,       // COMn's entry is a file or a folder of its own, never replaced
    NoPortsFolder,  // the system names no configuration folder to hold it
    Failed,
};

struct PortLinkOutcome {
    PortLinkResult result = PortLinkResult::Failed;
    std::string linkPath;  // COMn's entry in the ports folder
    std::string device;    // the device, made absolute
    std::string previous;  // where the entry led before, when it did
    int systemError = 0;   // with Failed
};

// Points COMn at `device` in the ports folder. A link that leads nowhere, to no device, or to a
// pseudo-terminal (a simulated instrument) is replaced; a link to another device present only
// with `force`.
PortLinkOutcome LinkComPort(int comNumber, const std::string& device, bool force);

// Makes COMn stand for the line at `address` (its entry a small text file holding it). An entry
// naming another address, or a link to a pseudo-terminal or to nothing, is replaced; a link to
// another device present only with `force`; a file or folder of another kind never.
PortLinkOutcome LinkComToAddress(int comNumber, const RemoteAddress& address, bool force);

}  // namespace ks
