#include <cstdlib>
#include <string>

#include "../ConfigPaths.h"

namespace ks::os {

std::string ConfigHome() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.config";
}

std::string PortsFolder() {
    return ConfigHome() + "/Norvik/Kadrix7342/ports";
}

std::string RemoteLineEntryPath(int comNumber) {
    return PortsFolder() + "/COM" + std::to_string(comNumber);
}

std::string SettingsFilePath() {
    return ConfigHome() + "/Norvik/Kadrix7342.reg";
}

}  // namespace ks::os
