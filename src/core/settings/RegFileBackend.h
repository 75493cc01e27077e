#pragma once

#include <string>

#include "RegistryBackend.h"

namespace ks {

// Keys of HKEY_CURRENT_USER kept in one text file in the registry export format, for systems
// that have no registry. No file means no key; a file that cannot be read or understood means
// keys that cannot be opened, so that nothing overwrites it. Every change rewrites the whole
// file at once.
class RegFileBackend final : public RegistryBackend {
  public:
    explicit RegFileBackend(std::string filePath);
    std::unique_ptr<RegistryKey> OpenKey(std::string_view path, KeyAccess access,
                                         bool create) override;

  private:
    std::string filePath_;
};

}  // namespace ks
