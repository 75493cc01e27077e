/*
 * Runs a scripted server for a single client on its own thread, and supplies Telnet replies and
 * ready-made actions for such scripts. The thread accepts, greets, waits for `go_`, acts, sets
 * `acted_` and then holds the connection until `stop_`. The test's side sets only `go_` and
 * `stop_`, the thread only `acted_`, and all three are atomic. The waits in the thread share one
 * deadline, so a client that never comes can't hold a test up for long.
 */
#include "HostileServer.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <utility>

namespace ks::test {

using namespace std::chrono_literals;

HostileServer::HostileServer(Bytes greeting, Act act)
    : greeting_(std::move(greeting)), act_(std::move(act)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0 here, so the system picks one and getsockname reads it back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    ::listen(listener_, 1);
    thread_ = std::thread([this] { Serve(); });
}

HostileServer::~HostileServer() {
    // The wait before the act looks at `go_` and not at `stop_`, so without this the join could
    // last until the deadline. It also means that a connected client gets the act even if ActNow
    // was never called.
    go_ = true;
    stop_ = true;
    thread_.join();
    ::close(listener_);
}

void HostileServer::ActNow(bool untilDone) {
    go_ = true;
    const auto end = std::chrono::steady_clock::now() + 2s;
    // Gives up after 2 s without a word, so a return doesn't prove that the act has finished.
    while (untilDone && !acted_ && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(1ms);
    }
}

void HostileServer::Serve() {
    const auto end = std::chrono::steady_clock::now() + 8s;
    pollfd pfd{listener_, POLLIN, 0};
    while (!stop_ && std::chrono::steady_clock::now() < end) {
        // Short waits of 20 ms let the loop notice `stop_` soon.
        if (::poll(&pfd, 1, 20) > 0) break;
    }
    // Still without events when the loop ended by `stop_` or the deadline, with no client to
    // accept.
    if ((pfd.revents & POLLIN) == 0) return;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    if (!greeting_.empty()) ::send(client, greeting_.data(), greeting_.size(), MSG_NOSIGNAL);
    while (!go_ && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
    if (act_) act_(client);
    acted_ = true;
    while (!stop_ && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
    ::close(client);
}

// Telnet frames the reply as IAC SB 44 ... IAC SE, and the server's number is the client's plus
// 100. A 0xFF in the value is doubled, or the client would take it for the start of a Telnet
// command. Command 5 with value 1 gives FF FA 2C 69 01 FF F0.
HostileServer::Bytes Rfc2217Confirmation(std::uint8_t command, const HostileServer::Bytes& value) {
    HostileServer::Bytes reply{0xFF, 0xFA, 44, static_cast<std::uint8_t>(command + 100)};
    for (const std::uint8_t b : value) {
        reply.push_back(b);
        if (b == 0xFF) reply.push_back(0xFF);
    }
    reply.insert(reply.end(), {0xFF, 0xF0});
    return reply;
}

HostileServer::Bytes Rfc2217EverySettingConfirmed(std::int32_t baud) {
    const auto speed = static_cast<std::uint32_t>(baud);
    HostileServer::Bytes all{0xFF, 253, 44};
    // The speed goes out as four bytes, highest first: 9600 is 00 00 25 80. Command 5 comes three
    // times because flow control, RTS and DTR share it and each is confirmed by its own value.
    const std::pair<std::uint8_t, HostileServer::Bytes> settings[] = {
        {1,
         {static_cast<std::uint8_t>(speed >> 24), static_cast<std::uint8_t>(speed >> 16),
          static_cast<std::uint8_t>(speed >> 8), static_cast<std::uint8_t>(speed)}},
        {2, {8}},
        {3, {1}},
        {4, {2}},
        {5, {1}},
        {5, {11}},
        {5, {8}}};
    for (const auto& [command, value] : settings) {
        const HostileServer::Bytes one = Rfc2217Confirmation(command, value);
        all.insert(all.end(), one.begin(), one.end());
    }
    return all;
}

void ResetConnection(int client) {
    const linger now{1, 0};
    ::setsockopt(client, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    ::shutdown(client, SHUT_RDWR);
}

void AwaitClientBytes(int client) {
    // Polling takes nothing out of the socket, so the request is still unread afterwards.
    pollfd in{client, POLLIN, 0};
    ::poll(&in, 1, 2000);
}

void StreamTo(int client, const HostileServer::Bytes& chunk, std::chrono::milliseconds span) {
    HostileServer::Bytes many;
    // Large sends, so that the stream outruns a client that reads it piece by piece.
    while (many.size() + chunk.size() <= 32768) many.insert(many.end(), chunk.begin(), chunk.end());
    // Where the next send starts: a send the socket takes in part goes on from there, so that
    // the stream stays whole chunks.
    std::size_t at = 0;
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
        // Must not block: with a client that reads nothing, a blocking send could outlast `span`.
        const ssize_t sent =
            ::send(client, many.data() + at, many.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            // Wraps at the end of the buffer: with 100-byte chunks it holds 32700 bytes, and 2700
            // sent from 30000 lead back to 0.
            at = (at + static_cast<std::size_t>(sent)) % many.size();
        } else {
            // These two mean only that the socket is full for now; other errors end the stream.
            if (errno != EAGAIN && errno != EWOULDBLOCK) return;
            pollfd out{client, POLLOUT, 0};
            ::poll(&out, 1, 10);
        }
        std::uint8_t taken[256];
        // Empties what the client has sent, so that its own writes don't come to a stop on a full
        // connection.
        while (::recv(client, taken, sizeof taken, MSG_DONTWAIT) > 0) {
        }
    }
}

}  // namespace ks::test
