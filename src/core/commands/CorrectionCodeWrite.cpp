#include "commands/CorrectionCodeWrite.h"

#include <cstdint>

#include "commands/CommandFrame.h"

namespace ks {
namespace {

constexpr int WriteReplyLength = 8;

}  // namespace

bool WriteCorrectionCode(Link& link, const LineChoice& line, int code) {
    const auto low = static_cast<std::uint8_t>(code);
    return RunCommandExchange(link, line, {0x10, 0x0E, 0xE2, 0x00, 0x01, 0x02, 0x00, low},
                              WriteReplyLength) == StatusOk;
}

}  // namespace ks
