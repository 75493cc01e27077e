/*
 * Opens TCP connections and moves bytes over them with non-blocking sockets. ConnectTcp resolves
 * the name and tries its addresses in turn against one shared deadline, and ConnectOne starts an
 * attempt, waits for it and fetches its outcome. Sending and receiving keep "nothing more for now"
 * apart from a connection that is gone for good. poll does the waiting, and an event can end the
 * waits for a connection or for input.
 */
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

#include "../Socket.h"

namespace ks::os {
namespace {

using Clock = std::chrono::steady_clock;

int Fd(SocketHandle handle) {
    return static_cast<int>(handle);
}

int MillisecondsLeft(Clock::time_point deadline) {
    // Rounded up, so 0.3 ms left gives 1. Rounding down to 0 would end a send before its deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

std::string NumericPeer(const sockaddr* address, socklen_t length) {
    char host[NI_MAXHOST] = {};
    char port[NI_MAXSERV] = {};
    if (getnameinfo(address, length, host, sizeof host, port, sizeof port,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        return {};
    }
    const std::string text = host;
    if (address->sa_family == AF_INET6) return "[" + text + "]:" + port;
    return text + ":" + port;
}

ConnectStatus StatusOfError(int error) {
    switch (error) {
        case ECONNREFUSED:
            return ConnectStatus::Refused;
        case EHOSTUNREACH:
        case ENETUNREACH:
        case EADDRNOTAVAIL:
            return ConnectStatus::NoRoute;
        case ETIMEDOUT:
            return ConnectStatus::TimedOut;
        default:
            return ConnectStatus::Failed;
    }
}

// A reset, an abort or a close by the far end: the connection is gone for good.
bool ConnectionGoneError(int error) {
    return error == ECONNRESET || error == EPIPE || error == ENOTCONN || error == ECONNABORTED ||
           error == ETIMEDOUT;
}

// One address: the socket connected, or the reason it was not with nothing left open.
ConnectResult ConnectOne(const addrinfo& ai, Clock::time_point deadline, const ConnectWait& wait) {
    ConnectResult result;
    const int fd =
        ::socket(ai.ai_family, ai.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai.ai_protocol);
    if (fd < 0) {
        result.systemError = errno;
        result.status = ConnectStatus::Failed;
        return result;
    }
    int error = 0;
    if (::connect(fd, ai.ai_addr, ai.ai_addrlen) != 0) {
        error = errno;
        if (error == EINPROGRESS) {
            // Stands as the reason when the time runs out; a socket that becomes ready replaces it
            // with its own result below.
            error = ETIMEDOUT;
            const auto left = std::chrono::milliseconds(MillisecondsLeft(deadline));
            // A wait given by the caller gets the socket and the time left, and can end the
            // attempt with Aborted.
            const WaitOutcome ready = wait ? wait(fd, left) : WaitSocketConnected(fd, left);
            if (ready == WaitOutcome::Aborted) {
                ::close(fd);
                result.status = ConnectStatus::Aborted;
                return result;
            }
            if (ready == WaitOutcome::Readable) {
                // Ready means only that the attempt is over. SO_ERROR tells how it went: 0 when
                // connected, otherwise a reason such as ECONNREFUSED.
                socklen_t size = sizeof error;
                if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
            }
        }
    }
    if (error != 0) {
        ::close(fd);
        result.systemError = error;
        result.status = StatusOfError(error);
        return result;
    }
    const int one = 1;
    // Small requests go out at once instead of being held until earlier data is acknowledged. The
    // connection works without it, so the result is not checked.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    result.status = ConnectStatus::Connected;
    result.handle = fd;
    result.peer = NumericPeer(ai.ai_addr, ai.ai_addrlen);
    return result;
}

}  // namespace

ConnectResult ConnectTcp(const std::string& host, const std::string& port,
                         std::chrono::milliseconds timeout, const ConnectWait& wait) {
    // Taken before the name lookup: with a 5 s timeout, a lookup of 2 s leaves 3 s for all the
    // addresses together.
    const Clock::time_point deadline = Clock::now() + timeout;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The port must be digits, as a service name is refused, and address families that this
    // computer has no address for are left out.
    hints.ai_flags = AI_ADDRCONFIG | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int resolved = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (resolved != 0) {
        ConnectResult result;
        // EAI_SYSTEM puts the real reason in errno; the other codes have their own text from
        // gai_strerror.
        result.status = resolved == EAI_SYSTEM ? ConnectStatus::Failed : ConnectStatus::NameUnknown;
        result.systemError = resolved == EAI_SYSTEM ? errno : 0;
        result.reasonText =
            resolved == EAI_SYSTEM ? std::strerror(result.systemError) : gai_strerror(resolved);
        return result;
    }
    ConnectResult result;
    result.status = ConnectStatus::Failed;
    for (const addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
        if (Clock::now() >= deadline) {
            // Running out of time with addresses still untried replaces the reason of the earlier
            // ones.
            result.status = ConnectStatus::TimedOut;
            result.systemError = ETIMEDOUT;
            break;
        }
        ConnectResult attempt = ConnectOne(*ai, deadline, wait);
        // An abort ends the whole call, not just this address.
        if (attempt.status == ConnectStatus::Aborted) {
            result = attempt;
            break;
        }
        // The first address's reason stands unless a later one tells more than "failed".
        if (ai == found || result.status == ConnectStatus::Failed) result = attempt;
        // Success replaces whatever came before: Refused then Connected gives Connected, while
        // Refused then NoRoute stays Refused.
        if (attempt.status == ConnectStatus::Connected) {
            result = attempt;
            break;
        }
    }
    freeaddrinfo(found);
    if (result.status != ConnectStatus::Connected && result.systemError != 0) {
        result.reasonText = std::strerror(result.systemError);
    }
    return result;
}

WaitOutcome WaitSocketConnected(SocketHandle handle, std::chrono::milliseconds timeout,
                                EventHandle abort) {
    // A connection attempt that has finished shows as writable, hence POLLOUT for the socket and
    // POLLIN for the event.
    pollfd fds[2] = {{Fd(handle), POLLOUT, 0}, {static_cast<int>(abort), POLLIN, 0}};
    const nfds_t count = abort == InvalidEvent ? 1 : 2;
    for (;;) {
        const int ready =
            ::poll(fds, count, timeout.count() < 0 ? 0 : static_cast<int>(timeout.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return WaitOutcome::Failed;
        if (ready == 0) return WaitOutcome::TimedOut;
        if (count == 2 && (fds[1].revents & POLLIN) != 0) return WaitOutcome::Aborted;
        // Says that the attempt has ended, not that it succeeded: a refused one wakes poll too, so
        // the caller still has to read SO_ERROR.
        return WaitOutcome::Readable;
    }
}

void CloseSocket(SocketHandle handle) {
    if (handle != InvalidSocket) ::close(Fd(handle));
}

long SendSocket(SocketHandle handle, const std::uint8_t* data, std::size_t size,
                std::chrono::milliseconds limit) {
    const Clock::time_point deadline = Clock::now() + limit;
    std::size_t sent = 0;
    while (sent < size) {
        // A connection closed by the far end fails this send rather than the whole program.
        const ssize_t n = ::send(Fd(handle), data + sent, size - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            // A lost connection is reported even when part of the data went out; after other
            // errors the part sent is returned, or -1 for none.
            if (ConnectionGoneError(errno)) return ConnectionGone;
            return sent == 0 ? -1 : static_cast<long>(sent);
        }
        const int left = MillisecondsLeft(deadline);
        // Past the limit the caller gets a short count, which may be 0.
        if (left <= 0) break;
        pollfd pfd{Fd(handle), POLLOUT, 0};
        if (::poll(&pfd, 1, left) < 0 && errno != EINTR) break;
    }
    return static_cast<long>(sent);
}

long ReceiveSocket(SocketHandle handle, std::uint8_t* data, std::size_t capacity) {
    // A read into no space also returns 0, which would be mistaken below for a close by the far
    // end.
    if (capacity == 0) return 0;
    const ssize_t n = ::recv(Fd(handle), data, capacity, MSG_DONTWAIT);
    if (n > 0) {
        // A server that sends a reply in pieces without TCP_NODELAY holds each piece until the
        // last is acknowledged: acknowledging at once, not after the delayed-ACK wait, keeps a
        // reply's pieces from waiting milliseconds each. The system turns it off again by
        // itself, so it is asked for after every read.
        const int one = 1;
        setsockopt(Fd(handle), IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
        return static_cast<long>(n);
    }
    // recv gives 0 when the far end has closed. This function's own 0 means that nothing has
    // arrived yet, so the two must not be mixed up.
    if (n == 0) return ConnectionGone;
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
    return ConnectionGoneError(errno) ? ConnectionGone : -1;
}

WaitOutcome WaitSocketReadable(SocketHandle handle, std::chrono::milliseconds timeout,
                               EventHandle abort) {
    pollfd fds[2] = {{Fd(handle), POLLIN, 0}, {static_cast<int>(abort), POLLIN, 0}};
    const nfds_t count = abort == InvalidEvent ? 1 : 2;
    const int ready =
        ::poll(fds, count, timeout.count() < 0 ? 0 : static_cast<int>(timeout.count()));
    if (ready < 0) return errno == EINTR ? WaitOutcome::TimedOut : WaitOutcome::Failed;
    if (ready == 0) return WaitOutcome::TimedOut;
    if (count == 2 && (fds[1].revents & POLLIN) != 0) return WaitOutcome::Aborted;
    // POLLHUP is left out on purpose of this test: bytes may still be waiting after a hang-up, and
    // the peek below tells.
    if ((fds[0].revents & (POLLERR | POLLNVAL)) != 0) return WaitOutcome::Failed;
    // A closed connection reads as readable for ever: taking it for input would spin until the
    // deadline. Bytes the far end sent before closing are still taken first.
    std::uint8_t next = 0;
    // MSG_PEEK leaves the byte in place for ReceiveSocket.
    const ssize_t peeked = ::recv(Fd(handle), &next, 1, MSG_PEEK | MSG_DONTWAIT);
    if (peeked == 0) return WaitOutcome::Failed;
    if (peeked < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        return WaitOutcome::Failed;
    }
    // Also reached when the peek found nothing to take; ReceiveSocket then gives 0.
    return WaitOutcome::Readable;
}

}  // namespace ks::os
