#include <windows.h>

#include <string>

#include "../ConfigPaths.h"
#include "WideText.h"

namespace ks::os {

// The user's roaming application data folder.
std::string ConfigHome() {
    wchar_t folder[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"APPDATA", folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return {};
    return WideToUtf8({folder, length});
}

const char* NoConfigHomeReason() {
    return "APPDATA is not set, so there is no place for the ports folder; set APPDATA";
}

// Windows names its serial ports itself; nothing on this system reads the folder.
std::string PortsFolder() {
    const std::string home = ConfigHome();
    return home.empty() ? home : home + "\\Norvik\\Kadrix7342\\ports";
}

// The settings live in the registry here; a file of this name is only ever an export of them.
std::string SettingsFilePath() {
    const std::string home = ConfigHome();
    return home.empty() ? home : home + "\\Norvik\\Kadrix7342.reg";
}

}  // namespace ks::os
