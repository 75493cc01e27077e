/*
 * Routes each request frame to the instrument named by its first byte, and builds the option sets
 * for a line of several. Answer hands a broadcast to every instrument and another frame to the one
 * At finds, passing on the arrival time so that all of them act at the same moment. There is no
 * locking here, so callers must serialise access.
 */
#include "SimInstrumentBus.h"

#include <algorithm>
#include <utility>

namespace ks::sim {
namespace {
constexpr std::uint8_t BroadcastAddress = 0;
}

InstrumentBus::InstrumentBus(std::span<const InstrumentOptions> instruments) {
    instruments_.reserve(std::max<std::size_t>(1, instruments.size()));
    for (const InstrumentOptions& options : instruments) instruments_.emplace_back(options);
    // Front() needs an element, so the vector is never left empty.
    if (instruments_.empty()) instruments_.emplace_back();
}

std::optional<Frame> InstrumentBus::Answer(std::span<const std::uint8_t> request,
                                           TDateTime arrival) {
    if (request.empty()) return std::nullopt;
    if (request[0] == BroadcastAddress) {
        // The results are dropped, since several slaves replying at once would collide on a real
        // line.
        for (Instrument& instrument : instruments_) instrument.Answer(request, arrival);
        return std::nullopt;
    }
    Instrument* addressed = At(request[0]);
    if (addressed == nullptr) return std::nullopt;
    return addressed->Answer(request, arrival);
}

const Instrument* InstrumentBus::At(std::uint8_t address) const {
    // Looked up each time: a test may move an instrument to another address.
    const auto found = std::find_if(instruments_.begin(), instruments_.end(),
                                    [&](const Instrument& i) { return i.Address() == address; });
    return found == instruments_.end() ? nullptr : &*found;
}

Instrument* InstrumentBus::At(std::uint8_t address) {
    // The cast is sound because this overload runs only on a non-const bus, whose instruments are
    // not const either.
    return const_cast<Instrument*>(std::as_const(*this).At(address));
}

std::vector<std::uint8_t> InstrumentBus::Addresses() const {
    std::vector<std::uint8_t> addresses;
    addresses.reserve(instruments_.size());
    for (const Instrument& instrument : instruments_) addresses.push_back(instrument.Address());
    return addresses;
}

std::vector<InstrumentOptions> SpreadOverAddresses(const InstrumentOptions& base,
                                                   std::span<const std::uint8_t> addresses) {
    std::vector<InstrumentOptions> spread;
    spread.reserve(addresses.size());
    for (std::size_t n = 0; n < addresses.size(); ++n) {
        InstrumentOptions options = base;
        options.address = addresses[n];
        // With a base offset of 0 ms and the default seed 7342, the third instrument (n = 2) is 74
        // ms ahead, 1.0 ppm faster than the base and seeded with 7344.
        options.clockOffsetMs += BusClockOffsetStepMs * static_cast<double>(n);
        options.driftPpm += BusDriftStepPpm * static_cast<double>(n);
        options.noiseSeed += static_cast<std::uint32_t>(n);
        spread.push_back(options);
    }
    return spread;
}

}  // namespace ks::sim
