#include "line/RemoteLineEntry.h"

#include "platform/RemoteLineStore.h"

namespace ks {
namespace {

// An address and a line end, with room to spare.
constexpr std::size_t LongestEntry = 512;

}  // namespace

std::optional<RemoteAddress> RemoteLineEntry(int comNumber) {
    const std::optional<std::string> text = os::ReadRemoteLineEntry(comNumber, LongestEntry);
    if (!text) return std::nullopt;
    return ParseRemoteAddress(*text);
}

bool PlaceRemoteLineEntry(int comNumber, const RemoteAddress& address) {
    return os::WriteRemoteLineEntry(comNumber, address.Text());
}

}  // namespace ks
