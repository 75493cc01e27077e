#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ks {

// Registry value types, with the numbers the registry gives them.
inline constexpr std::uint32_t RegNone = 0;
inline constexpr std::uint32_t RegSz = 1;
inline constexpr std::uint32_t RegExpandSz = 2;
inline constexpr std::uint32_t RegBinary = 3;
inline constexpr std::uint32_t RegDword = 4;
inline constexpr std::uint32_t RegMultiSz = 7;
inline constexpr std::uint32_t RegQword = 11;

struct RegistryData {
    std::uint32_t type = RegNone;
    std::vector<std::uint8_t> bytes;

    bool operator==(const RegistryData&) const = default;
};

// An open key. Value names compare without regard to case, as in the registry.
class RegistryKey {
  public:
    virtual ~RegistryKey() = default;
    virtual std::optional<RegistryData> QueryValue(std::string_view name) const = 0;
    // False when the store refuses the value (a key opened for reading, a failed write).
    virtual bool SetValue(std::string_view name, const RegistryData& data) = 0;
};

enum class KeyAccess { Read, Full };

// Where the keys of HKEY_CURRENT_USER are kept. Paths are relative to that root, their parts
// joined by backslashes: "Software\Norvik\Kadrix7342".
class RegistryBackend {
  public:
    virtual ~RegistryBackend() = default;
    // Null when the key is missing and not to be created, or cannot be opened or created.
    virtual std::unique_ptr<RegistryKey> OpenKey(std::string_view path, KeyAccess access,
                                                 bool create) = 0;
};

// The current user's keys on this system.
std::unique_ptr<RegistryBackend> CurrentUserRegistry();

}  // namespace ks
