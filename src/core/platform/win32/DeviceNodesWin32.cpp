#include <windows.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "../DeviceNodes.h"
#include "WideText.h"

namespace ks::os {

std::string SystemErrorText(int systemError) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(systemError), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length == 0 || text == nullptr) return "error " + std::to_string(systemError);
    std::string message = WideToUtf8({text, length});
    LocalFree(text);
    // The system's texts end in a full stop and a line break; the detail line goes on after it.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    return message;
}

SystemReason ClassifySystemError(int systemError) {
    switch (systemError) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return SystemReason::NoSuchDevice;
        // Windows answers an opening of a port that another program holds with access denied.
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return SystemReason::InUse;
        default:
            return SystemReason::Other;
    }
}

// Windows names its ports itself and keeps no device nodes with owners and groups; nothing is
// known about them here beyond what an opening says.
DeviceNode InspectDeviceNode(const std::string&) {
    return {};
}

std::vector<std::string> SerialDevicesPresent() {
    return {};
}

std::string StableSerialNamesFolder() {
    return {};
}

std::string AbsolutePath(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

// The ports folder means nothing to Windows: COMn is always the system's own port.
int PlaceSymbolicLink(const std::string&, const std::string&) {
    return ERROR_NOT_SUPPORTED;
}

}  // namespace ks::os
