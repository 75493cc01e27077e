#include "SimLandingJitter.h"

#include <cmath>

namespace ks::sim {
namespace {

// The golden ratio's fraction: successive steps fill the interval evenly, never in step with the
// second or with a read's own rhythm.
constexpr double Step = 0.6180339887498949;

}  // namespace

std::chrono::microseconds LandingJitter::Next() {
    phase_ = std::fmod(phase_ + Step, 1.0);
    return std::chrono::microseconds{
        std::llround(static_cast<double>(amplitude_.count()) * phase_)};
}

}  // namespace ks::sim
