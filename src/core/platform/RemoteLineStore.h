#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace ks::os {

// Where COMn's entry is kept when it stands for a line through a serial device server: a small
// text file in the ports folder, or on Windows a string value named COMn under the program's
// registry key beside the settings. Empty where there is no place for it.
std::string RemoteLineEntryPlace(int comNumber);

// The text COMn's entry holds, when it is an entry of that kind and no longer than `maxBytes`.
// A symbolic link or a device in the ports folder is a local port, never an entry; so is a
// registry value of another type than a string.
std::optional<std::string> ReadRemoteLineEntry(int comNumber, std::size_t maxBytes);

// Makes `text` COMn's entry in one step. False when it could not.
bool WriteRemoteLineEntry(int comNumber, const std::string& text);

}  // namespace ks::os
