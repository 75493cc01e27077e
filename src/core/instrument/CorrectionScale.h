#pragma once

#include <array>

namespace ks {

// The instrument's clock-rate correction code: sign and magnitude in steps of 4.34 ppm.
// Codes 1..31 make a fast clock (positive ppm), 33..63 a slow one, 0 and 32 stand for none.
inline constexpr int CorrectionCodeCount = 64;

// Entry c is the bound of code c's band that lies farther from zero; entries 0 and 32 bound the
// zero band, which is a hundredth wider below zero than above it. Written out rather than worked
// out as (2k + 1) x 2.17, so that each bound is the double nearest to its two-decimal number.
inline constexpr std::array<double, CorrectionCodeCount> CorrectionBounds = {
    2.17,    6.51,    10.85,   15.19,   19.53,   23.87,   28.21,   32.55,   36.89,   41.23,  45.57,
    49.91,   54.25,   58.59,   62.93,   67.27,   71.61,   75.95,   80.29,   84.63,   88.97,  93.31,
    97.65,   101.99,  106.33,  110.67,  115.01,  119.35,  123.69,  128.03,  132.37,  136.71, -2.18,
    -6.51,   -10.85,  -15.19,  -19.53,  -23.87,  -28.21,  -32.55,  -36.89,  -41.23,  -45.57, -49.91,
    -54.25,  -58.59,  -62.93,  -67.27,  -71.61,  -75.95,  -80.29,  -84.63,  -88.97,  -93.31, -97.65,
    -101.99, -106.33, -110.67, -115.01, -119.35, -123.69, -128.03, -132.37, -136.71,
};

// The code whose band holds `ppm`: 0..31 or 33..63, never 32. A value on a boundary goes to the
// code nearer zero; beyond +-132.37 the code stays at 31 or 63.
int CalcCorrCode(double ppm);

// The centre of the band of `code` (0..63) in ppm; 32 counts as no deviation.
double CalcPpm(int code);

}  // namespace ks
