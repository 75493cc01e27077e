#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "line/OwnedSocket.h"
#include "line/RemoteAddress.h"
#include "line/Transport.h"

namespace ks {

// How long a connection, and then the server's confirmation of the port's settings, may take.
inline constexpr std::chrono::milliseconds RemoteOpeningDeadline{3000};

// The line's bytes as they are over one TCP stream: the server's port is set up at the server.
std::unique_ptr<Transport> RawTcpTransport(OwnedSocket socket);

// Telnet with COM Port Control: negotiates the port's settings at `baud` within `deadline`
// first. The line, or none with the reason in `facts`.
std::unique_ptr<Transport> Rfc2217Transport(OwnedSocket socket, std::int32_t baud,
                                            std::chrono::milliseconds deadline,
                                            RemoteLineFacts& facts);

// Connects to `address` and makes its line at `baud`: status 0 with the line, 5 when no
// connection was made, 6 when the server refused (or never confirmed) the port's settings.
PortOpening OpenRemoteTransport(const RemoteAddress& address, std::int32_t baud,
                                std::chrono::milliseconds deadline = RemoteOpeningDeadline);

// Whether the server at `address` takes a connection now: None, or why not. Closes it at once
// and sets nothing at the server.
RemoteLineFacts ProbeRemoteLine(const RemoteAddress& address,
                                std::chrono::milliseconds deadline = RemoteOpeningDeadline);

}  // namespace ks
