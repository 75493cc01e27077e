#pragma once

#include <string>

namespace ks::os {

// $XDG_CONFIG_HOME, or ~/.config when it is unset or not absolute. Empty when neither names an
// absolute folder: a folder guessed at the root (/.config) would put the operator's links and
// settings where nobody looks for them, or where another user's tool finds them.
std::string ConfigHome();

// Why ConfigHome() is empty, as the operator can fix it.
const char* NoConfigHomeReason();

// Folder whose entries COM1..COM32 name the devices behind the ports; empty without ConfigHome.
std::string PortsFolder();

// The text file that stands for the key \Software\Norvik\Kadrix7342 of the current user; empty
// without ConfigHome.
std::string SettingsFilePath();

}  // namespace ks::os
