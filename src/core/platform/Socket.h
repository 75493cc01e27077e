#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "IoEvent.h"
#include "SerialPort.h"

namespace ks::os {

// A connected stream socket: a file descriptor here, a SOCKET on Windows.
using SocketHandle = std::intptr_t;
inline constexpr SocketHandle InvalidSocket = -1;

// Why a connection was not made, in the terms the operator's detail line uses.
enum class ConnectStatus {
    Connected,
    NameUnknown,  // the host name does not resolve
    Refused,      // nothing listens at that port
    NoRoute,      // no way to the host or its network
    TimedOut,     // no answer to the connection within the deadline
    Failed,       // anything else: systemError says what
};

struct ConnectResult {
    ConnectStatus status = ConnectStatus::Failed;
    SocketHandle handle = InvalidSocket;
    int systemError = 0;
    std::string reasonText;  // the system's words for the failure; empty on success
    std::string peer;        // the numeric address connected to, "[::1]:4001" or "127.0.0.1:4001"
};

// Resolves `host` (a name, an IPv4 or an IPv6 address) and connects to `port` over TCP, trying
// each address the name gives within one `timeout`. The socket reads without blocking and sends
// each write at once (no Nagle delay).
ConnectResult ConnectTcp(const std::string& host, const std::string& port,
                         std::chrono::milliseconds timeout);

void CloseSocket(SocketHandle handle);

// Sends all bytes within `limit`: the count sent (possibly short), or -1 when the connection
// refused them.
long SendSocket(SocketHandle handle, const std::uint8_t* data, std::size_t size,
                std::chrono::milliseconds limit);

// Takes up to `capacity` waiting bytes without blocking: 0 when none (or when the far end has
// closed the connection, which WaitSocketReadable then reports as Failed at once, so that a
// close reads as a hang-up whenever it comes), -1 on failure.
long ReceiveSocket(SocketHandle handle, std::uint8_t* data, std::size_t capacity);

// Blocks once until input is waiting, `abort` is signalled or `timeout` has passed; never spins.
// A connection the far end has closed, with nothing left to read, is Failed at once.
WaitOutcome WaitSocketReadable(SocketHandle handle, std::chrono::milliseconds timeout,
                               EventHandle abort = InvalidEvent);

}  // namespace ks::os
