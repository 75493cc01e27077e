#include "instrument/CorrectionScale.h"

namespace ks {
namespace {

constexpr int NegativeZeroCode = 32;
constexpr int LastPositiveCode = 31;
constexpr int LastNegativeCode = 63;
// Half a step: the distance from a band's far bound back to its centre.
constexpr double HalfStep = 2.17;

}  // namespace

int CalcCorrCode(double ppm) {
    const auto& b = CorrectionBounds;
    if (ppm <= b[0] && ppm >= b[NegativeZeroCode]) return 0;
    if (ppm > 0) {
        for (int c = 1; c <= LastPositiveCode; ++c) {
            if (ppm <= b[c]) return c;
        }
        return LastPositiveCode;
    }
    for (int c = NegativeZeroCode + 1; c <= LastNegativeCode; ++c) {
        if (ppm >= b[c]) return c;
    }
    return LastNegativeCode;
}

double CalcPpm(int code) {
    if (code == 0 || code == NegativeZeroCode) return 0;
    if (code < NegativeZeroCode) return CorrectionBounds[code] - HalfStep;
    return CorrectionBounds[code] + HalfStep;
}

}  // namespace ks
