#pragma once

#include <string>

namespace ks::test {

// A fresh, empty XDG_CONFIG_HOME for the life of the object: the settings file and the ports
// folder land in it, and the value before it comes back with the object.
class ScopedConfigHome {
  public:
    ScopedConfigHome();
    ~ScopedConfigHome();
    ScopedConfigHome(const ScopedConfigHome&) = delete;
    ScopedConfigHome& operator=(const ScopedConfigHome&) = delete;

    const std::string& Path() const { return path_; }

  private:
    std::string path_;
    std::string previous_;
    bool hadPrevious_ = false;
};

}  // namespace ks::test
