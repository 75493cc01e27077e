/*
 * Tracks requested and opened ports as two bit masks beside one record per port. OpenRequested
 * passes each port still missing to the stored opener and copies the result into its record; the
 * opened bit is set only after StatusOk, and CloseOpened goes by that bit.
 */
#include "line/PortTable.h"

#include <utility>

namespace ks {

std::uint32_t PortMask(int portIndex) {
    // The unsigned 1 lets port 31 give 0x80000000; an index outside 0..31 would be an undefined
    // shift.
    return 1u << portIndex;
}

void PortTable::SetOpener(PortOpener openPort) {
    // Adapts an opener that takes no wait to the one stored type; the wait is dropped.
    openPort_ = [open = std::move(openPort)](int comNumber, std::int32_t baud, const OpeningWait&) {
        return open(comNumber, baud);
    };
}

PortOpening PortTable::Open(int portIndex, const OpeningWait& wait) const {
    return openPort_(portIndex + 1, baudRate_, wait);
}

bool PortTable::OpenRequested(const OpeningWait& wait) {
    for (int i = 0; i < PortCount; ++i) {
        const std::uint32_t bit = PortMask(i);
        if ((requested_ & bit) == 0 || (opened_ & bit) != 0) continue;
        PortOpening result = Open(i, wait);
        PortRecord& record = records_[static_cast<std::size_t>(i)];
        record.status = result.status;
        record.systemError = result.systemError;
        record.path = std::move(result.path);
        record.remote = std::move(result.remote);
        record.byPath = result.byPath;
        record.handle = std::move(result.port);
        // The record is already filled, so the caller can read the reason; ports opened earlier in
        // the loop stay open.
        if (result.status != StatusOk) return false;
        opened_ |= bit;
    }
    return true;
}

void PortTable::CloseOpened() {
    for (int i = 0; i < PortCount; ++i) {
        const std::uint32_t bit = PortMask(i);
        if ((opened_ & bit) == 0) continue;
        records_[static_cast<std::size_t>(i)].handle.reset();
        opened_ &= ~bit;
    }
}

const PortRecord& PortTable::Record(int portIndex) const {
    // A bad index throws std::out_of_range, a negative one too, as the cast makes it huge.
    return records_.at(static_cast<std::size_t>(portIndex));
}

}  // namespace ks
