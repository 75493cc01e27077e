/*
 * Works out the per-user folder and file paths from the environment at each call. An empty string
 * means that no absolute place was found, and the derived paths pass it on rather than turn into
 * paths under the root.
 */
#include <cstdlib>
#include <string>

#include "../ConfigPaths.h"

namespace ks::os {

std::string ConfigHome() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // An empty or relative value is passed over, and HOME is tried instead.
    if (xdg != nullptr && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') return {};
    return std::string(home) + "/.config";
}

const char* NoConfigHomeReason() {
    return "neither XDG_CONFIG_HOME nor HOME names an absolute folder, so there is no place for "
           "the ports folder and the settings file; set HOME (or XDG_CONFIG_HOME)";
}

std::string PortsFolder() {
    const std::string home = ConfigHome();
    return home.empty() ? home : home + "/Norvik/Kadrix7342/ports";
}

std::string SettingsFilePath() {
    const std::string home = ConfigHome();
    return home.empty() ? home : home + "/Norvik/Kadrix7342.reg";
}

}  // namespace ks::os
