#pragma once

namespace ks::sim {

// The rate change in ppm that a correction code makes the instrument apply: codes 1..31 are
// steps of 4.34 ppm one way, 33..63 the other way, 0 and 32 none. Other values act as none.
double CorrectionPpm(int code);

}  // namespace ks::sim
