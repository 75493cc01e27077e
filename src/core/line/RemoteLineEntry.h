#pragma once

#include <optional>
#include <string>

#include "line/RemoteAddress.h"

namespace ks {

// The address COMn's entry holds when it stands for a line through a serial device server (see
// os/RemoteLineStore.h for where it is kept); nothing when the entry holds no address.
std::optional<RemoteAddress> RemoteLineEntry(int comNumber);

// Writes `address` as COMn's entry in one step, replacing one of its own kind or (in the ports
// folder) a link; never a folder. False when it could not.
bool PlaceRemoteLineEntry(int comNumber, const RemoteAddress& address);

}  // namespace ks
