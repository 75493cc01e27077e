/*
 * Connects to a serial device server and turns the connection into a line. A raw TCP line is ready
 * once connected, while an RFC 2217 line must first negotiate its settings in what remains of the
 * budget. The facts gathered on the way go back to the caller whether or not a line results. Once
 * connected, the socket has an owner that closes it unless it is moved into the transport.
 */
#include "line/RemoteTransport.h"

namespace ks {
namespace {

RemoteFailure FailureOfConnect(os::ConnectStatus status) {
    switch (status) {
        case os::ConnectStatus::Connected:
            return RemoteFailure::None;
        case os::ConnectStatus::NameUnknown:
            return RemoteFailure::NameUnknown;
        case os::ConnectStatus::Refused:
            return RemoteFailure::Refused;
        case os::ConnectStatus::NoRoute:
            return RemoteFailure::NoRoute;
        case os::ConnectStatus::TimedOut:
            return RemoteFailure::NoAnswer;
        case os::ConnectStatus::Aborted:
            return RemoteFailure::Stopped;
        case os::ConnectStatus::Failed:
            return RemoteFailure::ConnectFailed;
    }
    // Reached only by a value outside the enumerators; leaving out a default label lets the
    // compiler warn when a new status has no case.
    return RemoteFailure::ConnectFailed;
}

}  // namespace

RemoteLineFacts ProbeRemoteLine(const RemoteAddress& address, std::chrono::milliseconds deadline) {
    RemoteLineFacts facts;
    facts.address = address.Text();
    const os::ConnectResult connected = os::ConnectTcp(address.host, address.port, deadline);
    // Never read again: it is here so that the connection closes on return.
    const OwnedSocket socket(connected.handle);
    facts.failure = FailureOfConnect(connected.status);
    facts.reason = connected.reasonText;
    if (connected.status == os::ConnectStatus::Connected)
        facts.opened = "connected to " + connected.peer;
    return facts;
}

PortOpening OpenRemoteTransport(const RemoteAddress& address, std::int32_t baud,
                                std::chrono::milliseconds budget, const OpeningWait& wait) {
    // Fixed before connecting, so both stages draw on one budget: of 3000 ms, a connection that
    // took 1200 leaves 1800 for the negotiation.
    const auto end = std::chrono::steady_clock::now() + budget;
    PortOpening result;
    result.path = address.Text();
    result.remote.address = address.Text();
    const os::ConnectResult connected =
        os::ConnectTcp(address.host, address.port, budget,
                       [&wait](os::SocketHandle socket, std::chrono::milliseconds timeout) {
                           return wait.ForConnection(socket, timeout);
                       });
    if (connected.status != os::ConnectStatus::Connected) {
        // No transport is made on this path, so the port stays empty and the facts carry the
        // reason.
        result.status = StatusCannotOpenPort;
        result.systemError = connected.systemError;
        result.remote.failure = FailureOfConnect(connected.status);
        result.remote.reason = connected.reasonText;
        return result;
    }
    OwnedSocket socket(connected.handle);
    result.remote.opened = "connected to " + connected.peer;
    if (address.kind == RemoteKind::RawTcp) {
        result.status = StatusOk;
        result.port = RawTcpTransport(std::move(socket));
        return result;
    }
    // The facts are passed by reference, and the failure set there decides the status below.
    result.port = Rfc2217Transport(std::move(socket), baud, end, wait, result.remote);
    result.status = result.port ? StatusOk : StatusPortSettingsFailed;
    // A connection closed or an opening stopped during the negotiation says nothing about the
    // settings, so it is reported as a port that cannot be opened, in place of the settings
    // failure chosen above.
    if (result.remote.failure == RemoteFailure::ClosedWhileOpening ||
        result.remote.failure == RemoteFailure::Stopped) {
        result.status = StatusCannotOpenPort;
    }
    return result;
}

}  // namespace ks
