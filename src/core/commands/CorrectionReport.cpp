/*
 * Builds the three lines on the codes as one string, each line ended by a carriage return, so that
 * a caller can append its closing question directly.
 */
#include "commands/CorrectionReport.h"

#include "text/TwoDecimalText.h"

namespace ks {

std::string CorrectionCodeLines(int currentCode, int offsetCode, double ratePpm, int newCode) {
    std::string lines = "Текущий установленный коэффициент: ";
    lines += std::to_string(currentCode);
    lines += "\r";
    lines += "Текущее смещение: ";
    lines += std::to_string(offsetCode);
    lines += " (";
    lines += FloatToText2(ratePpm, 2);
    lines += " ppm)";
    lines += "\r";
    lines += "Новый коэффициент: ";
    lines += std::to_string(newCode);
    lines += "\r";
    return lines;
}

}  // namespace ks
