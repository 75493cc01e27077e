#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "SimInstrument.h"
#include "time/DateTime.h"

namespace ks::sim {

// Several instruments on one line, each with its own address, registers and clock.
class InstrumentBus {
  public:
    // One instrument per entry, in that order; with no entry, one at the default options.
    // Addresses are meant to differ: of two alike, only the first answers.
    explicit InstrumentBus(std::span<const InstrumentOptions> instruments);

    // The reply of the instrument the frame addresses, or nothing: a broadcast (address 0) is
    // applied by every instrument and answered by none, and an address no instrument has goes
    // unanswered.
    std::optional<Frame> Answer(std::span<const std::uint8_t> request, TDateTime arrival);

    // The instrument answering `address` now, or null when none does.
    Instrument* At(std::uint8_t address);
    const Instrument* At(std::uint8_t address) const;
    // The first instrument: the only one of a line with one.
    Instrument& Front() { return instruments_.front(); }
    const Instrument& Front() const { return instruments_.front(); }
    std::span<Instrument> Instruments() { return instruments_; }
    std::span<const Instrument> Instruments() const { return instruments_; }
    // The addresses answered, in the order of the instruments.
    std::vector<std::uint8_t> Addresses() const;

  private:
    std::vector<Instrument> instruments_;
};

// How the instruments of a bus made from one set of options differ, so that their clocks can be
// told apart: the nth (from 0) is n times this much further ahead and faster.
inline constexpr double BusClockOffsetStepMs = 37.0;
inline constexpr double BusDriftStepPpm = 0.5;

// `base` at each of `addresses`, the clock offset and drift spread by position as above and each
// with a noise seed of its own; the first is `base` itself but for its address.
std::vector<InstrumentOptions> SpreadOverAddresses(const InstrumentOptions& base,
                                                   std::span<const std::uint8_t> addresses);

}  // namespace ks::sim
