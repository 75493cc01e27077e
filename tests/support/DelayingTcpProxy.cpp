/*
 * Passes bytes between one client and a target port from a single thread that polls the stop pipe,
 * the listener and both connections. What is read from one side is queued with a due time and
 * written to the other side once the loop comes round at or after that time; the earliest due time
 * sets the poll's timeout. The connections and queues are local to the thread's function and need
 * no lock. The destructor reaches the thread through the pipe and joins it before closing what it
 * polls.
 */
#include "DelayingTcpProxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <vector>

namespace ks::test {
namespace {

using Clock = std::chrono::steady_clock;

struct Held {
    Clock::time_point due;
    std::vector<std::uint8_t> bytes;
};

sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
}

// Without this, TCP may hold a small write back until earlier data is acknowledged, which would
// add to the delay the test asked for.
void NoDelay(int fd) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    // The -1 makes a second call harmless and makes poll skip the entry.
    fd = -1;
}

// One direction of the proxy: what was read, each piece held until its time.
struct Direction {
    int from = -1;
    int to = -1;
    std::deque<Held> held;

    // False when `from` has closed or failed.
    bool Take(std::chrono::microseconds delay) {
        std::uint8_t buffer[4096];
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n <= 0) return false;
        // The delay is the same for every piece, so the queue stays sorted by due time and Release
        // need only look at its front.
        held.push_back({Clock::now() + delay, {buffer, buffer + n}});
        return true;
    }
    void Release(Clock::time_point now) {
        while (!held.empty() && held.front().due <= now) {
            const auto& bytes = held.front().bytes;
            std::size_t done = 0;
            while (done < bytes.size()) {
                // A write may take only part of a piece, so the rest is offered again from `done`.
                const ssize_t n = ::write(to, bytes.data() + done, bytes.size() - done);
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
            held.pop_front();
        }
    }
};

}  // namespace

DelayingTcpProxy::DelayingTcpProxy(int targetPort, std::chrono::microseconds oneWay)
    : targetPort_(targetPort), oneWay_(oneWay) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the system choose a free one, which getsockname then tells. The socket listens
    // before the thread starts, so a client may connect as soon as the constructor returns.
    sockaddr_in address = Loopback(0);
    ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    ::listen(listenFd_, 4);
    if (::pipe2(stopFds_, O_CLOEXEC) != 0) stopFds_[0] = stopFds_[1] = -1;
    thread_ = std::thread([this] { Run(); });
}

DelayingTcpProxy::~DelayingTcpProxy() {
    const char stop = 1;
    // A byte in the pipe wakes the poll even when it waits without a limit.
    if (stopFds_[1] >= 0) (void)::write(stopFds_[1], &stop, 1);
    thread_.join();
    CloseFd(stopFds_[0]);
    CloseFd(stopFds_[1]);
    CloseFd(listenFd_);
}

void DelayingTcpProxy::Run() {
    int client = -1;
    int server = -1;
    Direction up;
    Direction down;
    // Empties the queues along with the sockets, so that bytes held for one client never reach the
    // next.
    const auto dropClient = [&] {
        CloseFd(client);
        CloseFd(server);
        up = {};
        down = {};
    };
    for (;;) {
        const Clock::time_point now = Clock::now();
        up.Release(now);
        down.Release(now);
        int timeoutMs = -1;
        for (const Direction* d : {&up, &down}) {
            if (d->held.empty()) continue;
            // Rounds up to whole milliseconds: 300 µs left becomes 1299 µs and so 1 ms. Rounded
            // down it would be 0, and the loop would spin until the piece fell due.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                d->held.front().due - now + std::chrono::microseconds{999});
            const int ms = static_cast<int>(std::max<std::int64_t>(0, left.count()));
            timeoutMs = timeoutMs < 0 ? ms : std::min(timeoutMs, ms);
        }
        // With no client the last two descriptors are -1, which poll passes over with no events.
        pollfd fds[4] = {{stopFds_[0], POLLIN, 0},
                         {listenFd_, POLLIN, 0},
                         {client, POLLIN, 0},
                         {server, POLLIN, 0}};
        if (::poll(fds, 4, timeoutMs) < 0) continue;
        if (fds[0].revents != 0) break;
        if (fds[1].revents & POLLIN) {
            const int accepted = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (accepted < 0) continue;
            dropClient();
            client = accepted;
            server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in target = Loopback(targetPort_);
            if (::connect(server, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
                dropClient();
                continue;
            }
            NoDelay(client);
            NoDelay(server);
            up = {client, server, {}};
            down = {server, client, {}};
            // The remaining events belong to the descriptors just replaced, so poll afresh before
            // reading.
            continue;
        }
        if ((fds[2].revents & (POLLIN | POLLHUP | POLLERR)) && !up.Take(oneWay_)) dropClient();
        // The line above may have just dropped both connections, while the events in `fds` still
        // speak of the old server socket; hence the check on `server`.
        if (server >= 0 && (fds[3].revents & (POLLIN | POLLHUP | POLLERR)) && !down.Take(oneWay_)) {
            dropClient();
        }
    }
    dropClient();
}

}  // namespace ks::test
