#pragma once

#include <string>

namespace ks {

// What the reports on the correction code share: their heading, their lines on the codes and
// the question that ends them.
inline constexpr const char* ReportHeadingText = "Справочная информация.\r\r";
inline constexpr const char* WriteQuestionText = "Записать?";

// The code in force, the code of the measured rate with that rate in ppm, and the code to
// write, a line each.
std::string CorrectionCodeLines(int currentCode, int offsetCode, double ratePpm, int newCode);

}  // namespace ks
