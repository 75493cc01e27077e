#pragma once

namespace ks {

// The rates, in ppm, that the scale (CorrectionScale.h) gives one code for: the band of codes
// 31 and 63 reaches on without end, as the scale gives them to any rate beyond.
struct CorrectionBand {
    double low = 0;
    double high = 0;
};
CorrectionBand BandOfCode(int code);

// Whether a rate known to +-uncertainty points to one code for certain: the whole interval
// rate +- 2 x uncertainty lies within the band of the code the rate itself points to.
bool CodeIsCertain(double ratePpm, double uncertaintyPpm);

}  // namespace ks
