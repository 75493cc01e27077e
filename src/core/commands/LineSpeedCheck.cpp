#include "commands/LineSpeedCheck.h"

#include <iterator>
#include <optional>

#include "instrument/LineSpeedMeasure.h"

namespace ks {

std::optional<ExchangeResult> TimeByTheLinesOwnSpeed(Link& link, CommandHost& host, int address) {
    const Transport* line = link.ActivePort();
    if (line == nullptr || line->SetsItsSpeed()) return std::nullopt;
    LineSpeedMeasurement measured = MeasureLineSpeed(link, address);
    if (measured.lineGone) return std::move(measured.lineGone);
    const std::optional<std::int32_t> speed = measured.speed;
    if (!speed || *speed == link.BaudRate()) return std::nullopt;
    // Beyond the fastest speed told apart, the chosen one is as good as any.
    if (*speed == MeasurableLineSpeeds[std::size(MeasurableLineSpeeds) - 1] &&
        link.BaudRate() > *speed) {
        return std::nullopt;
    }
    host.Notice(LineSpeedNoticeText(*speed, link.BaudRate()));
    link.SetBaudRate(*speed);
    return std::nullopt;
}

}  // namespace ks
