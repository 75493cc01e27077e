#pragma once

#include <chrono>

namespace ks::sim {

// How much later than its last byte a request lands in the instrument, which takes its clock
// value and begins its reply only then: spread evenly over [0, amplitude] in a sequence that is
// the same on every run, so that a test meets the same jitter each time.
class LandingJitter {
  public:
    explicit LandingJitter(std::chrono::microseconds amplitude = {}) : amplitude_(amplitude) {}

    std::chrono::microseconds Next();
    std::chrono::microseconds Amplitude() const { return amplitude_; }

  private:
    std::chrono::microseconds amplitude_;
    double phase_ = 0;
};

}  // namespace ks::sim
