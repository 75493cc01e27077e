#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace ks::sim {

// Splits the bytes a master sends into request frames: a frame ends when its length, known from
// its function code (and byte count), is reached with a correct CRC, or else at a silence gap.
class RequestGatherer {
  public:
    void Add(const std::uint8_t* data, std::size_t size);
    // The next frame complete by length with a correct CRC, taken out of the gathered bytes.
    std::optional<std::vector<std::uint8_t>> TakeComplete();
    // At a silence gap: everything gathered is one frame, good or not.
    std::vector<std::uint8_t> TakeAll();
    bool Empty() const { return bytes_.empty(); }
    std::size_t Size() const { return bytes_.size(); }

  private:
    std::vector<std::uint8_t> bytes_;
};

// Length of the request at the start of `bytes` by its function code, once enough of it is in
// to tell; empty for functions whose length is not known here.
std::optional<std::size_t> RequestLength(const std::vector<std::uint8_t>& bytes);

}  // namespace ks::sim
