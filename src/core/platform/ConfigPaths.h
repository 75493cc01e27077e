#pragma once

#include <string>

namespace ks::os {

// $XDG_CONFIG_HOME, or ~/.config when it is unset or not absolute.
std::string ConfigHome();

// Folder whose entries COM1..COM32 name the devices behind the ports.
std::string PortsFolder();

// The text file that stands for the key \Software\Norvik\Kadrix7342 of the current user.
std::string SettingsFilePath();

}  // namespace ks::os
