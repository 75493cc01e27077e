#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace ks::sim {

// A noisy line: each byte that passes is, at `rate` per byte, hit by one of three faults chosen
// alike: a flipped bit, the byte dropped, or the byte sent twice. Seeded, so that a run that
// went wrong can be run again byte for byte.
class LineNoise {
  public:
    LineNoise(double rate, std::uint64_t seed) : rate_(rate), random_(seed) {}

    bool Quiet() const { return rate_ <= 0.0; }
    // `bytes` as the far end of the line receives them.
    std::vector<std::uint8_t> Pass(const std::vector<std::uint8_t>& bytes);

  private:
    double rate_;
    std::mt19937_64 random_;
};

}  // namespace ks::sim
