#include "line/PortTable.h"

#include <array>
#include <utility>

namespace ks {

std::uint32_t PortMask(int portIndex) {
    static constexpr auto Masks = [] {
        std::array<std::uint32_t, PortCount> masks{};
        for (int i = 0; i < PortCount; ++i) masks[i] = 1u << i;
        return masks;
    }();
    return Masks[static_cast<std::size_t>(portIndex)];
}

PortOpening OpenComPort(Link& link, int portIndex) {
    return link.openPort(portIndex + 1, link.BaudRate);
}

bool OpenRequestedPorts(Link& link) {
    for (int i = 0; i < PortCount; ++i) {
        const std::uint32_t bit = PortMask(i);
        if ((link.RequestedPorts & bit) == 0 || (link.OpenedPorts & bit) != 0) continue;
        PortOpening result = OpenComPort(link, i);
        PortRecord& record = link.PortTable[i];
        record.status = result.status;
        record.systemError = result.systemError;
        record.path = std::move(result.path);
        record.handle = std::move(result.port);
        if (result.status != StatusOk) return false;
        link.OpenedPorts |= bit;
    }
    return true;
}

void CloseOpenedPorts(Link& link) {
    for (int i = 0; i < PortCount; ++i) {
        const std::uint32_t bit = PortMask(i);
        if ((link.OpenedPorts & bit) == 0) continue;
        PortRecord& record = link.PortTable[i];
        if (link.ActivePort == record.handle.get()) link.ActivePort = nullptr;
        record.handle.reset();
        link.OpenedPorts &= ~bit;
    }
}

}  // namespace ks
