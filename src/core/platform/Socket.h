#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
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
    Aborted,      // the abort event was raised while the connection was being made
    Failed,       // anything else: systemError says what
};

struct ConnectResult {
    ConnectStatus status = ConnectStatus::Failed;
    SocketHandle handle = InvalidSocket;
    int systemError = 0;
    std::string reasonText;  // the system's words for the failure; empty on success
    std::string peer;        // the numeric address connected to, "[::1]:4001" or "127.0.0.1:4001"
};

// How a connection waits to be made: until `socket` is ready (connected, or failed), the wait's
// abort is raised or `timeout` has passed. Readable stands for ready.
using ConnectWait = std::function<WaitOutcome(SocketHandle socket, std::chrono::milliseconds)>;

// Resolves `host` (a name, an IPv4 or an IPv6 address) and connects to `port` over TCP, trying
// each address the name gives within one `timeout`. The socket reads without blocking and sends
// each write at once (no Nagle delay). Without `wait` it blocks in WaitSocketConnected.
ConnectResult ConnectTcp(const std::string& host, const std::string& port,
                         std::chrono::milliseconds timeout, const ConnectWait& wait = {});

// Blocks once until the connection being made on `handle` is made or has failed (Readable),
// `abort` is signalled or `timeout` has passed.
WaitOutcome WaitSocketConnected(SocketHandle handle, std::chrono::milliseconds timeout,
                                EventHandle abort = InvalidEvent);

void CloseSocket(SocketHandle handle);

// What a send or a receive returns once the far end has closed or reset the connection: as for a
// serial device that has gone, nothing later on this socket can succeed.
inline constexpr long ConnectionGone = WriteLineGone;

// Sends all bytes within `limit`: the count sent (possibly short), -1 when the connection
// refused them, or ConnectionGone.
long SendSocket(SocketHandle handle, const std::uint8_t* data, std::size_t size,
                std::chrono::milliseconds limit);

// Takes up to `capacity` waiting bytes without blocking: 0 when none, ConnectionGone when the far
// end has closed or reset the connection and nothing is left to read, -1 on another failure.
long ReceiveSocket(SocketHandle handle, std::uint8_t* data, std::size_t capacity);

// Blocks once until input is waiting, `abort` is signalled or `timeout` has passed; never spins.
// A connection the far end has closed, with nothing left to read, is Failed at once.
WaitOutcome WaitSocketReadable(SocketHandle handle, std::chrono::milliseconds timeout,
                               EventHandle abort = InvalidEvent);

}  // namespace ks::os
