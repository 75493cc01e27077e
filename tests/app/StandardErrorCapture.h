#pragma once

#include <cstdio>
#include <string>

namespace ks::test {

// What the process writes to standard error while it lives, kept in a file of its own.
class StandardErrorCapture {
  public:
    StandardErrorCapture();
    ~StandardErrorCapture();
    StandardErrorCapture(const StandardErrorCapture&) = delete;
    StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;

    // Gives standard error back and returns what was written to it meanwhile.
    std::string Stop();

  private:
    std::FILE* file_;
    int saved_;
};

}  // namespace ks::test
