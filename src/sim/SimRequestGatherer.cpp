#include "SimRequestGatherer.h"

#include "modbus/ModbusCrc.h"

namespace ks::sim {

std::optional<std::size_t> RequestLength(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < 2) return std::nullopt;
    switch (bytes[1]) {
        case 0x03:  // read holding registers: address, function, start, quantity, CRC
            return 8;
        case 0x0F:  // write multiple coils / registers: ..., byte count, data, CRC
        case 0x10:
            if (bytes.size() < 7) return std::nullopt;
            return 9 + std::size_t{bytes[6]};
        default:
            return std::nullopt;
    }
}

void RequestGatherer::Add(const std::uint8_t* data, std::size_t size) {
    bytes_.insert(bytes_.end(), data, data + size);
}

std::optional<std::vector<std::uint8_t>> RequestGatherer::TakeComplete() {
    const std::optional<std::size_t> length = RequestLength(bytes_);
    if (!length || bytes_.size() < *length) return std::nullopt;
    // A frame that does not check out waits for the gap, so garbage is dropped as one piece.
    if (!FrameCrcMatches(bytes_.data(), static_cast<int>(*length))) return std::nullopt;
    std::vector<std::uint8_t> frame(bytes_.begin(),
                                    bytes_.begin() + static_cast<std::ptrdiff_t>(*length));
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(*length));
    return frame;
}

std::vector<std::uint8_t> RequestGatherer::TakeAll() {
    std::vector<std::uint8_t> all;
    all.swap(bytes_);
    return all;
}

}  // namespace ks::sim
