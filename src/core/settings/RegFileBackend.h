#pragma once

#include <cstddef>
#include <string>

#include "RegistryBackend.h"

namespace ks {

// A settings file longer than this is not read at all: it counts as keys that cannot be opened,
// like a file that cannot be read, and nothing writes it or makes a file longer.
inline constexpr std::size_t MaxRegFileBytes = std::size_t{1} << 20;

// Keys of HKEY_CURRENT_USER kept in one text file in the registry export format, for systems
// that have no registry. No file means no key; a file that cannot be read or understood means
// keys that cannot be opened, so that nothing overwrites it. Every change rewrites the whole
// file at once, in the encoding and with the line ends it was found with.
class RegFileBackend final : public RegistryBackend {
  public:
    explicit RegFileBackend(std::string filePath);
    std::unique_ptr<RegistryKey> OpenKey(std::string_view path, KeyAccess access,
                                         bool create) override;

  private:
    std::string filePath_;
};

}  // namespace ks
