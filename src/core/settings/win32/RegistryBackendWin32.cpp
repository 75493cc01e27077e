/*
 * Serves the backend interface from the live Windows registry under HKEY_CURRENT_USER. OpenKey
 * turns a UTF-8 path into a key handle and hands it to a RegistryKeyWin32, which owns it, reads
 * and writes values through it and closes it when destroyed. Failures come back as null or false,
 * without the system's error code.
 */
#include <windows.h>

#include <utility>

#include "../RegistryBackend.h"
#include "platform/win32/WideText.h"

namespace ks {
namespace {

class RegistryKeyWin32 final : public RegistryKey {
  public:
    explicit RegistryKeyWin32(HKEY key) : key_(key) {}
    // A copy would close the same handle a second time.
    RegistryKeyWin32(const RegistryKeyWin32&) = delete;
    RegistryKeyWin32& operator=(const RegistryKeyWin32&) = delete;
    ~RegistryKeyWin32() override { RegCloseKey(key_); }

    std::optional<RegistryData> QueryValue(std::string_view name) const override {
        const std::wstring wideName = os::Utf8ToWide(name);
        RegistryData data;
        DWORD type = 0;
        DWORD size = 0;
        // With no buffer the call just reports the size in bytes. A missing value fails here,
        // skips the loop and gives null.
        LSTATUS status = RegQueryValueExW(key_, wideName.c_str(), nullptr, &type, nullptr, &size);
        // The value can grow between asking its size and reading it.
        while (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) {
            data.bytes.resize(size);
            status =
                RegQueryValueExW(key_, wideName.c_str(), nullptr, &type, data.bytes.data(), &size);
            if (status == ERROR_SUCCESS) {
                // The value may also have shrunk since its size was asked, so the buffer is cut to
                // what was read.
                data.bytes.resize(size);
                data.type = type;
                return data;
            }
        }
        return std::nullopt;
    }

    bool SetValue(std::string_view name, const RegistryData& data) override {
        // The bytes are stored as they come, with no text conversion, so data of a string type has
        // to be UTF-16 already.
        return RegSetValueExW(key_, os::Utf8ToWide(name).c_str(), 0, data.type, data.bytes.data(),
                              static_cast<DWORD>(data.bytes.size())) == ERROR_SUCCESS;
    }

  private:
    HKEY key_;
};

// The current user's branch of the Windows registry itself.
class RegistryBackendWin32 final : public RegistryBackend {
  public:
    std::unique_ptr<RegistryKey> OpenKey(std::string_view path, KeyAccess access,
                                         bool create) override {
        const std::wstring widePath = os::Utf8ToWide(path);
        // KEY_READ does not include the right to set values, so SetValue on such a key returns
        // false.
        const REGSAM rights = access == KeyAccess::Read ? KEY_READ : KEY_ALL_ACCESS;
        HKEY key = nullptr;
        LSTATUS status = ERROR_SUCCESS;
        if (create) {
            // Opens the key if it exists already; otherwise it is created along with any missing
            // parents, and kept across restarts.
            status = RegCreateKeyExW(HKEY_CURRENT_USER, widePath.c_str(), 0, nullptr,
                                     REG_OPTION_NON_VOLATILE, rights, nullptr, &key, nullptr);
        } else {
            status = RegOpenKeyExW(HKEY_CURRENT_USER, widePath.c_str(), 0, rights, &key);
            // A key that may be read but not listed still gives its values.
            if (status != ERROR_SUCCESS && access == KeyAccess::Read) {
                status =
                    RegOpenKeyExW(HKEY_CURRENT_USER, widePath.c_str(), 0, KEY_QUERY_VALUE, &key);
            }
        }
        if (status != ERROR_SUCCESS) return nullptr;
        return std::make_unique<RegistryKeyWin32>(key);
    }
};

}  // namespace

std::unique_ptr<RegistryBackend> CurrentUserRegistry() {
    return std::make_unique<RegistryBackendWin32>();
}

}  // namespace ks
