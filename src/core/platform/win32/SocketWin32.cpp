/*
 * Makes TCP connections and moves bytes over them without blocking beyond a given time. Connecting
 * resolves the name, then tries the addresses in turn against one deadline until one connects, the
 * wait is aborted or time runs out. The socket stays non-blocking from then on, and sending and
 * receiving rely on that to tell "not now" from a real failure. The waits tie the socket to a
 * temporary event, so that an abort event can end them early. A connected handle must go back
 * through the closing function, which also gives up its Winsock start-up.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <string>

#include "../DeviceNodes.h"
#include "../Socket.h"

namespace ks::os {
namespace {

using Clock = std::chrono::steady_clock;

SOCKET Sock(SocketHandle handle) {
    return static_cast<SOCKET>(handle);
}

int MillisecondsLeft(Clock::time_point deadline) {
    // Rounded up, so 0.4 ms left counts as 1 and not as a deadline already reached.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Winsock counts its users: every connection holds one start-up until it closes.
bool StartWinsock() {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

std::string NumericPeer(const sockaddr* address, int length) {
    char host[NI_MAXHOST] = {};
    char port[NI_MAXSERV] = {};
    if (getnameinfo(address, static_cast<socklen_t>(length), host, sizeof host, port, sizeof port,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        return {};
    }
    const std::string text = host;
    // Brackets keep the colons of an IPv6 address apart from the one before the port.
    if (address->sa_family == AF_INET6) return "[" + text + "]:" + port;
    return text + ":" + port;
}

ConnectStatus StatusOfError(int error) {
    switch (error) {
        case WSAECONNREFUSED:
            return ConnectStatus::Refused;
        case WSAEHOSTUNREACH:
        case WSAENETUNREACH:
        case WSAEADDRNOTAVAIL:
            return ConnectStatus::NoRoute;
        case WSAETIMEDOUT:
            return ConnectStatus::TimedOut;
        default:
            return ConnectStatus::Failed;
    }
}

// A reset, an abort or a close by the far end: the connection is gone for good.
bool ConnectionGoneError(int error) {
    return error == WSAECONNRESET || error == WSAECONNABORTED || error == WSAENOTCONN ||
           error == WSAESHUTDOWN || error == WSAETIMEDOUT || error == WSAENETRESET;
}

// Tries one address. On any outcome but Connected the socket is closed here, so the caller has a
// handle to look after only on success.
ConnectResult ConnectOne(const addrinfo& ai, Clock::time_point deadline, const ConnectWait& wait) {
    ConnectResult result;
    const SOCKET s = ::socket(ai.ai_family, ai.ai_socktype, ai.ai_protocol);
    if (s == INVALID_SOCKET) {
        result.systemError = WSAGetLastError();
        return result;
    }
    u_long nonBlocking = 1;
    // Set before connecting, so that connect returns at once and the wait below can be limited and
    // aborted.
    ioctlsocket(s, FIONBIO, &nonBlocking);
    int error = 0;
    if (::connect(s, ai.ai_addr, static_cast<int>(ai.ai_addrlen)) != 0) {
        error = WSAGetLastError();
        if (error == WSAEWOULDBLOCK) {
            const auto left = std::chrono::milliseconds(MillisecondsLeft(deadline));
            const auto handle = static_cast<SocketHandle>(s);
            // A wait given by the caller replaces the plain one and must answer with the same
            // outcomes; it only borrows the handle.
            const WaitOutcome ready = wait ? wait(handle, left) : WaitSocketConnected(handle, left);
            // Stands unless the wait says otherwise: an outcome that is neither Aborted nor
            // Readable is reported as a time-out.
            error = WSAETIMEDOUT;
            if (ready == WaitOutcome::Aborted) {
                closesocket(s);
                result.status = ConnectStatus::Aborted;
                return result;
            }
            // Readable means only that the attempt is settled. SO_ERROR tells how: 0 overwrites
            // the time-out above and means connected, anything else is the reason it failed.
            if (ready == WaitOutcome::Readable) {
                int size = sizeof error;
                if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) !=
                    0) {
                    error = WSAGetLastError();
                }
            }
        }
    }
    if (error != 0) {
        closesocket(s);
        result.systemError = error;
        result.status = StatusOfError(error);
        return result;
    }
    const BOOL one = TRUE;
    // Small writes go out at once instead of being held back to be joined with later ones.
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    result.status = ConnectStatus::Connected;
    result.handle = static_cast<SocketHandle>(s);
    result.peer = NumericPeer(ai.ai_addr, static_cast<int>(ai.ai_addrlen));
    return result;
}

}  // namespace

ConnectResult ConnectTcp(const std::string& host, const std::string& port,
                         std::chrono::milliseconds timeout, const ConnectWait& wait) {
    // Taken before the name is resolved, so the lookup uses up the time too: of 5000 ms, a lookup
    // of 1000 leaves 4000 for all the addresses together.
    const Clock::time_point deadline = Clock::now() + timeout;
    ConnectResult result;
    if (!StartWinsock()) {
        result.systemError = WSAGetLastError();
        result.reasonText = SystemErrorText(result.systemError);
        return result;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int resolved = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (resolved != 0) {
        WSACleanup();
        result.status = ConnectStatus::NameUnknown;
        result.systemError = resolved;
        result.reasonText = SystemErrorText(resolved);
        return result;
    }
    for (const addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
        if (Clock::now() >= deadline) {
            result.status = ConnectStatus::TimedOut;
            result.systemError = WSAETIMEDOUT;
            break;
        }
        ConnectResult attempt = ConnectOne(*ai, deadline, wait);
        if (attempt.status == ConnectStatus::Aborted) {
            result = attempt;
            break;
        }
        // The first attempt's reason is kept unless it is the general Failed, which a later
        // attempt may replace: Refused then NoRoute stays Refused, Failed then Refused becomes
        // Refused.
        if (ai == found || result.status == ConnectStatus::Failed) result = attempt;
        if (attempt.status == ConnectStatus::Connected) {
            result = attempt;
            break;
        }
    }
    freeaddrinfo(found);
    // Without a connection nothing will call CloseSocket, so the start-up is given back here; a
    // connected socket keeps it.
    if (result.status != ConnectStatus::Connected) {
        WSACleanup();
        if (result.systemError != 0) result.reasonText = SystemErrorText(result.systemError);
    }
    return result;
}

WaitOutcome WaitSocketConnected(SocketHandle handle, std::chrono::milliseconds timeout,
                                EventHandle abort) {
    // A connection made or failed already raises nothing new: look before waiting.
    WSAPOLLFD now{Sock(handle), POLLWRNORM, 0};
    // A failed attempt also counts as Readable here; ConnectOne reads the actual result from the
    // socket.
    if (WSAPoll(&now, 1, 0) > 0) return WaitOutcome::Readable;
    const WSAEVENT ready = WSACreateEvent();
    if (ready == WSA_INVALID_EVENT) return WaitOutcome::Failed;
    WaitOutcome outcome = WaitOutcome::Failed;
    if (WSAEventSelect(Sock(handle), ready, FD_CONNECT | FD_WRITE | FD_CLOSE) == 0) {
        // The socket's event comes first because the lowest signalled index is reported: when both
        // are raised, readiness wins over the abort. With no abort event the count of 1 leaves the
        // second entry out.
        HANDLE events[2] = {ready, reinterpret_cast<HANDLE>(abort)};
        const DWORD count = abort == InvalidEvent ? 1 : 2;
        const DWORD ms = timeout.count() < 0 ? 0 : static_cast<DWORD>(timeout.count());
        const DWORD which = WaitForMultipleObjects(count, events, FALSE, ms);
        if (which == WAIT_TIMEOUT) {
            outcome = WaitOutcome::TimedOut;
        } else if (which == WAIT_OBJECT_0 + 1) {
            outcome = WaitOutcome::Aborted;
        } else if (which == WAIT_OBJECT_0) {
            outcome = WaitOutcome::Readable;
        }
        // Unties the socket from the event before the event is closed.
        WSAEventSelect(Sock(handle), nullptr, 0);
    }
    WSACloseEvent(ready);
    return outcome;
}

void CloseSocket(SocketHandle handle) {
    if (handle == InvalidSocket) return;
    closesocket(Sock(handle));
    WSACleanup();
}

// Returns the bytes handed to the system, which may be fewer than asked: of 10 bytes with 6
// accepted when the limit runs out, the answer is 6. A lost connection is reported as
// ConnectionGone even after some bytes went out, while another error gives -1 only if none did.
long SendSocket(SocketHandle handle, const std::uint8_t* data, std::size_t size,
                std::chrono::milliseconds limit) {
    const Clock::time_point deadline = Clock::now() + limit;
    std::size_t sent = 0;
    while (sent < size) {
        const int n = ::send(Sock(handle), reinterpret_cast<const char*>(data + sent),
                             static_cast<int>(size - sent), 0);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && WSAGetLastError() != WSAEWOULDBLOCK) {
            if (ConnectionGoneError(WSAGetLastError())) return ConnectionGone;
            return sent == 0 ? -1 : static_cast<long>(sent);
        }
        const int left = MillisecondsLeft(deadline);
        if (left <= 0) break;
        // The send buffer is full: sleep until there is room or the deadline comes, then try
        // again.
        WSAPOLLFD pfd{Sock(handle), POLLWRNORM, 0};
        if (WSAPoll(&pfd, 1, left) < 0) break;
    }
    return static_cast<long>(sent);
}

long ReceiveSocket(SocketHandle handle, std::uint8_t* data, std::size_t capacity) {
    // A receive of no bytes would also return 0 and be taken for a close by the far end.
    if (capacity == 0) return 0;
    const int n =
        ::recv(Sock(handle), reinterpret_cast<char*>(data), static_cast<int>(capacity), 0);
    if (n > 0) return n;
    // Zero bytes from recv is the far end's orderly close; "nothing yet" comes as WSAEWOULDBLOCK
    // and is returned as 0.
    if (n == 0) return ConnectionGone;
    const int error = WSAGetLastError();
    if (error == WSAEWOULDBLOCK) return 0;
    return ConnectionGoneError(error) ? ConnectionGone : -1;
}

WaitOutcome WaitSocketReadable(SocketHandle handle, std::chrono::milliseconds timeout,
                               EventHandle abort) {
    // The socket's readiness as an event, waited on beside the abort event.
    const WSAEVENT ready = WSACreateEvent();
    if (ready == WSA_INVALID_EVENT) return WaitOutcome::Failed;
    WaitOutcome outcome = WaitOutcome::Failed;
    if (WSAEventSelect(Sock(handle), ready, FD_READ | FD_CLOSE) == 0) {
        HANDLE events[2] = {ready, reinterpret_cast<HANDLE>(abort)};
        const DWORD count = abort == InvalidEvent ? 1 : 2;
        const DWORD ms = timeout.count() < 0 ? 0 : static_cast<DWORD>(timeout.count());
        // Bytes already waiting raise no new FD_READ: look before waiting.
        char next = 0;
        // Peeking leaves the byte for ReceiveSocket. It comes after the event is tied, so bytes
        // arriving between this look and the wait still raise the event.
        const int peeked = ::recv(Sock(handle), &next, 1, MSG_PEEK);
        if (peeked > 0) {
            outcome = WaitOutcome::Readable;
        } else if (peeked == 0 || WSAGetLastError() != WSAEWOULDBLOCK) {
            outcome = WaitOutcome::Failed;
        } else {
            const DWORD which = WaitForMultipleObjects(count, events, FALSE, ms);
            if (which == WAIT_TIMEOUT) {
                outcome = WaitOutcome::TimedOut;
            } else if (which == WAIT_OBJECT_0 + 1) {
                outcome = WaitOutcome::Aborted;
            } else if (which == WAIT_OBJECT_0) {
                const int after = ::recv(Sock(handle), &next, 1, MSG_PEEK);
                // The event also stands for a close, so the socket is looked at again: a close or
                // an error gives Failed. A wake with nothing to read still counts as Readable, and
                // the next ReceiveSocket may then return 0.
                outcome = after > 0 || (after < 0 && WSAGetLastError() == WSAEWOULDBLOCK)
                              ? WaitOutcome::Readable
                              : WaitOutcome::Failed;
            }
        }
        WSAEventSelect(Sock(handle), nullptr, 0);
    }
    WSACloseEvent(ready);
    // WSAEventSelect leaves the socket non-blocking, as the line wants it.
    return outcome;
}

}  // namespace ks::os
