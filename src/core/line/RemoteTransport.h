#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "line/LineWait.h"
#include "line/OwnedSocket.h"
#include "line/RemoteAddress.h"
#include "line/Transport.h"

namespace ks {

// How long a whole opening may take: the connection and then, over RFC 2217, the server's
// confirmation of the port's settings, together.
inline constexpr std::chrono::milliseconds RemoteOpeningBudget{3000};

// The line's bytes as they are over one TCP stream: the server's port is set up at the server.
std::unique_ptr<Transport> RawTcpTransport(OwnedSocket socket);

// Telnet with COM Port Control: negotiates the port's settings at `baud` by `end` first, waiting
// through `wait`. The line, or none with the reason in `facts`.
std::unique_ptr<Transport> Rfc2217Transport(OwnedSocket socket, std::int32_t baud,
                                            std::chrono::steady_clock::time_point end,
                                            const OpeningWait& wait, RemoteLineFacts& facts);

// Connects to `address` and makes its line at `baud`, the whole within `budget`, every wait
// through `wait`: status 0 with the line, 5 when no connection was made or the opening was
// stopped, 6 when the server refused (or never confirmed) the port's settings.
PortOpening OpenRemoteTransport(const RemoteAddress& address, std::int32_t baud,
                                std::chrono::milliseconds budget = RemoteOpeningBudget,
                                const OpeningWait& wait = {});

// Whether the server at `address` takes a connection now: None, or why not. Closes it at once
// and sets nothing at the server.
RemoteLineFacts ProbeRemoteLine(const RemoteAddress& address,
                                std::chrono::milliseconds deadline = RemoteOpeningBudget);

}  // namespace ks
