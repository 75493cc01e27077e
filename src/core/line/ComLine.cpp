#include "line/RemoteLineEntry.h"
#include "line/RemoteTransports.h"
#include "line/Transport.h"

namespace ks {

PortOpening OpenComLine(int comNumber, std::int32_t baud) {
    if (const std::optional<RemoteAddress> remote = RemoteLineEntry(comNumber)) {
        return OpenRemoteTransport(*remote, baud);
    }
    return OpenSerialTransport(comNumber, baud);
}

}  // namespace ks
