#pragma once

#include <optional>
#include <string>

#include "line/RemoteAddress.h"

namespace ks {

// The address COMn's entry holds when it stands for a line through a serial device server: a
// small text file, never a symbolic link (a link is a local device).
std::optional<RemoteAddress> RemoteLineEntry(int comNumber);

// Writes `address` as COMn's entry in one step, replacing one of its own kind or a link; never
// a folder. False when it could not.
bool PlaceRemoteLineEntry(int comNumber, const RemoteAddress& address);

}  // namespace ks
