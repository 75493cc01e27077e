#include "instrument/CorrectionBand.h"

#include <limits>

#include "instrument/CorrectionScale.h"

namespace ks {
namespace {

constexpr int NegativeZeroCode = 32;
constexpr int LastPositiveCode = 31;
constexpr int LastNegativeCode = 63;
constexpr double Endless = std::numeric_limits<double>::infinity();
// How many uncertainties either side of the rate must fall within the band.
constexpr double CertainWithin = 2.0;

}  // namespace

CorrectionBand BandOfCode(int code) {
    const auto& b = CorrectionBounds;
    if (code == 0 || code == NegativeZeroCode) return {b[NegativeZeroCode], b[0]};
    if (code > 0 && code <= LastPositiveCode) {
        return {b[code - 1], code == LastPositiveCode ? Endless : b[code]};
    }
    const double nearer = code == NegativeZeroCode + 1 ? b[NegativeZeroCode] : b[code - 1];
    return {code == LastNegativeCode ? -Endless : b[code], nearer};
}

bool CodeIsCertain(double ratePpm, double uncertaintyPpm) {
    const CorrectionBand band = BandOfCode(CalcCorrCode(ratePpm));
    // A rate on a bound goes to the code nearer zero: neither bound counts as within.
    return ratePpm - CertainWithin * uncertaintyPpm > band.low &&
           ratePpm + CertainWithin * uncertaintyPpm < band.high;
}

}  // namespace ks
