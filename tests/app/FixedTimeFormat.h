#pragma once

#include <memory>

namespace ks::test {

// The user's time format held at 24 hours with seconds and leading zeros ("09:05:07") while
// the object lives, so that the clock's texts do not depend on the machine's regional settings;
// what was there before comes back with the object.
class FixedTimeFormat {
  public:
    FixedTimeFormat();
    ~FixedTimeFormat();
    FixedTimeFormat(const FixedTimeFormat&) = delete;
    FixedTimeFormat& operator=(const FixedTimeFormat&) = delete;

  private:
    class Saved;
    std::unique_ptr<Saved> saved_;
};

}  // namespace ks::test
