/*
 * Turns a correction code into a signed rate change: code 33 gives -4.34 ppm.
 */
#include "SimClockScale.h"

namespace ks::sim {

namespace {
constexpr double StepPpm = 4.34;
}

double CorrectionPpm(int code) {
    if (code >= 1 && code <= 31) return code * StepPpm;
    if (code >= 33 && code <= 63) return -(code - 32) * StepPpm;
    return 0.0;
}

}  // namespace ks::sim
