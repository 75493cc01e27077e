#pragma once

#include <string>

#include "line/Link.h"

namespace ks {

// Opens COM(i+1) with the instrument's fixed line settings at the link's BaudRate.
PortOpening OpenComPort(Link& link, int portIndex);

// Opens every requested port that is not open yet, in ascending order; stops at the first
// failure (its status is in PortTable) and returns false.
bool OpenRequestedPorts(Link& link);

void CloseOpenedPorts(Link& link);

// The mask of the one port i (0..31).
std::uint32_t PortMask(int portIndex);

// Closes the link's opened ports when it goes out of scope, unless they were closed already.
class OpenedPortsGuard {
  public:
    explicit OpenedPortsGuard(Link& link) : link_(link) {}
    OpenedPortsGuard(const OpenedPortsGuard&) = delete;
    OpenedPortsGuard& operator=(const OpenedPortsGuard&) = delete;
    ~OpenedPortsGuard() { CloseOpenedPorts(link_); }

  private:
    Link& link_;
};

}  // namespace ks
