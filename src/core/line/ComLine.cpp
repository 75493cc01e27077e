/*
 * Opens a COM number as a remote line when it has a remote entry, otherwise as a local serial
 * port.
 */
#include "line/LineWait.h"
#include "line/RemoteLineEntry.h"
#include "line/RemoteTransport.h"
#include "line/Transport.h"

namespace ks {

PortOpening OpenComLine(int comNumber, std::int32_t baud) {
    return OpenComLineWaiting(comNumber, baud, OpeningWait{});
}

PortOpening OpenComLineWaiting(int comNumber, std::int32_t baud, const OpeningWait& wait) {
    if (const std::optional<RemoteAddress> remote = RemoteLineEntry(comNumber)) {
        return OpenRemoteTransport(*remote, baud, RemoteOpeningBudget, wait);
    }
    // The caller's wait and abort event serve remote openings only.
    return OpenSerialTransport(comNumber, baud);
}

}  // namespace ks
