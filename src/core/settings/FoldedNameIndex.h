#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace ks {

// Whether two key or value names are the same to the registry: ASCII letters match in either case.
bool SameRegistryName(std::string_view a, std::string_view b);

// Where each name of a list stands, found without regard to ASCII case as the registry compares
// names. It keeps only a hash and a position per name, side by side in one block, so that adding
// or finding a name touches little memory even when the list is long; the list keeps the names.
class FoldedNameIndex {
  public:
    // The position of the name; nameAt(position) gives the name that stands there.
    template <typename NameAt>
    std::optional<std::size_t> Find(std::string_view name, const NameAt& nameAt) const {
        if (slots_.empty()) return std::nullopt;
        const std::uint64_t hash = FoldedHash(name);
        for (std::size_t i = hash & Mask();; i = (i + 1) & Mask()) {
            const Slot& slot = slots_[i];
            if (slot.position == Empty) return std::nullopt;
            if (slot.hash == hash && SameRegistryName(nameAt(slot.position), name)) {
                return slot.position;
            }
        }
    }

    // For a name that is not there yet.
    void Add(std::string_view name, std::size_t position);

  private:
    static constexpr std::size_t Empty = SIZE_MAX;
    struct Slot {
        std::uint64_t hash = 0;
        std::size_t position = Empty;
    };

    static std::uint64_t FoldedHash(std::string_view name);
    std::size_t Mask() const { return slots_.size() - 1; }
    void Place(Slot slot);

    std::vector<Slot> slots_;  // a power of two of them, at most half in use
    std::size_t used_ = 0;
};

}  // namespace ks
