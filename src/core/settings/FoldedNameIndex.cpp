/*
 * Compares names without regard to ASCII case and fills the hash table that finds them. The hash
 * and the comparison fold through the same LowerAscii, so names that compare equal also hash
 * equal.
 */
#include "FoldedNameIndex.h"

#include <utility>

namespace ks {
namespace {

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool SameRegistryName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    }
    return true;
}

// FNV-1a over the folded name, mixed at the end so that its low bits, which pick the slot,
// depend on every byte.
std::uint64_t FoldedNameIndex::FoldedHash(std::string_view name) {
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (const char c : name) {
        hash ^= static_cast<unsigned char>(LowerAscii(c));
        hash *= 0x100000001b3u;
    }
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdu;
    hash ^= hash >> 33;
    return hash;
}

void FoldedNameIndex::Add(std::string_view name, std::size_t position) {
    // Growing before the table is more than half full leaves empty slots, which end every probe.
    // With 8 slots the fifth name doubles them, as 2 * 5 > 8.
    if (2 * (used_ + 1) > slots_.size()) {
        std::vector<Slot> old =
            std::exchange(slots_, std::vector<Slot>(slots_.empty() ? 8 : 2 * slots_.size()));
        for (const Slot& slot : old) {
            // The mask has changed, so each slot is placed anew from its stored hash.
            if (slot.position != Empty) Place(slot);
        }
    }
    Place({FoldedHash(name), position});
    ++used_;
}

void FoldedNameIndex::Place(Slot slot) {
    std::size_t i = slot.hash & Mask();
    while (slots_[i].position != Empty) i = (i + 1) & Mask();
    slots_[i] = slot;
}

}  // namespace ks
