#pragma once

#include <chrono>
#include <optional>

namespace ks {

// How long a calibration needs before a rate at the centre of its code's band can be certain,
// with a reading every `every`, each as uncertain as `readUncertaintyMs`: the least it can take,
// for a rate nearer a bound takes longer. None when not within a day.
std::optional<std::chrono::seconds> ShortestCertainDuration(std::chrono::milliseconds every,
                                                            double readUncertaintyMs);

// At the scatter seen so far (`uncertaintyPpm` after `seconds` of regular readings), about how
// long in all the measurement would need for the code of `uncorrectedPpm` (the code in force's
// rate and the measured one together) to be certain: the uncertainty of a rate falls as the
// time measured to the power 3/2. None for a rate on, or too near, a bound of its band.
std::optional<std::chrono::seconds> SecondsToCertain(double uncorrectedPpm, double uncertaintyPpm,
                                                     double seconds);

}  // namespace ks
