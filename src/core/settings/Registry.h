#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "RegistryBackend.h"

namespace ks {

// Why a read or a write of a value did not happen, where the registry class of the platform the
// program comes from raised a failure.
enum class RegistryStatus {
    Ok,
    NoKeyOpen,
    NoValue,    // the open key has no value of that name
    WrongType,  // not a REG_DWORD, or longer than 4 bytes
    Refused,    // the store refused the write
};

struct RegistryInteger {
    RegistryStatus status = RegistryStatus::Ok;
    std::int32_t value = 0;  // only when status is Ok
};

// Access to the keys of HKEY_CURRENT_USER with one key open at a time. A path that starts with
// a backslash counts from the root; any other path from the open key, or from the root when none
// is open. Freeing the accessor closes the open key.
class TRegistry {
  public:
    TRegistry();
    explicit TRegistry(std::unique_ptr<RegistryBackend> backend);
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;
    ~TRegistry();

    // Opens the key for reading; false when it is missing or cannot be opened. Never creates.
    bool OpenKeyReadOnly(std::string_view path);
    // Opens the key for reading and writing, creating it and its parents when canCreate is set.
    bool OpenKey(std::string_view path, bool canCreate);
    void CloseKey();

    // The open key's path from the root, without the leading backslash; "" when none is open.
    const std::string& CurrentPath() const { return currentPath_; }

    bool ValueExists(std::string_view name) const;
    // Fails unless the value is there, is a REG_DWORD and fits in 4 bytes.
    [[nodiscard]] RegistryInteger ReadInteger(std::string_view name) const;
    // Stores the value as a REG_DWORD.
    RegistryStatus WriteInteger(std::string_view name, std::int32_t value);

  private:
    bool ChangeKey(std::string_view path, KeyAccess access, bool canCreate);

    std::unique_ptr<RegistryBackend> backend_;
    std::unique_ptr<RegistryKey> currentKey_;
    std::string currentPath_;
};

}  // namespace ks
