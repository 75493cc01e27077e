#include "commands/LineSpeedCheck.h"

#include <iterator>
#include <optional>

#include "instrument/LineSpeedMeasure.h"

namespace ks {

std::optional<ExchangeResult> TimeByTheLinesOwnSpeed(Link& link, CommandHost& host, int address) {
    const Transport* line = link.ActivePort();
    if (line == nullptr || line->SetsItsSpeed()) return std::nullopt;
    // Measured and told already in this run (settime --verify reads the clock in a second
    // opening): timed by it again, without a second measurement or a second word of it.
    if (const std::optional<std::int32_t> known = link.KnownLineSpeed(link.BaudRate())) {
        link.SetBaudRate(*known);
        return std::nullopt;
    }
    LineSpeedMeasurement measured = MeasureLineSpeed(link, address);
    if (measured.lineGone) return std::move(measured.lineGone);
    const std::optional<std::int32_t> speed = measured.speed;
    if (!speed) return std::nullopt;
    const std::int32_t chosen = link.BaudRate();
    if (*speed == chosen) {
        link.NoteLineSpeed(chosen, chosen);
        return std::nullopt;
    }
    // Beyond the fastest speed told apart, the chosen one is as good as any.
    if (*speed == MeasurableLineSpeeds[std::size(MeasurableLineSpeeds) - 1] && chosen > *speed) {
        link.NoteLineSpeed(chosen, chosen);
        return std::nullopt;
    }
    host.Notice(LineSpeedNoticeText(*speed, chosen));
    link.NoteLineSpeed(chosen, *speed);
    link.SetBaudRate(*speed);
    return std::nullopt;
}

}  // namespace ks
