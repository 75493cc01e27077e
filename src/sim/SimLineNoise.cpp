/*
 * Passes a frame through a simulated bad line, giving back a copy that may be altered, shorter or
 * longer.
 */
#include "SimLineNoise.h"

namespace ks::sim {

std::vector<std::uint8_t> LineNoise::Pass(const std::vector<std::uint8_t>& bytes) {
    // A quiet line draws no random numbers, so the generator stays where it was.
    if (Quiet()) return bytes;
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    std::uniform_int_distribution<int> fault(0, 2);
    std::uniform_int_distribution<int> bit(0, 7);
    std::vector<std::uint8_t> out;
    out.reserve(bytes.size() + 4);
    for (const std::uint8_t byte : bytes) {
        // The draw lies in [0, 1), so a rate of 1 hits every byte.
        if (chance(random_) >= rate_) {
            out.push_back(byte);
            continue;
        }
        switch (fault(random_)) {
            case 0:
                out.push_back(static_cast<std::uint8_t>(byte ^ (1u << bit(random_))));
                break;
            case 1:
                break;  // dropped
            default:
                out.push_back(byte);
                out.push_back(byte);
                break;
        }
    }
    return out;
}

}  // namespace ks::sim
