#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace ks::test {

// A server of a test's own on the loopback, for one client: sends `greeting` once the client
// connects, waits for the test's word (ActNow), then does `act` with the client's socket, and
// keeps the connection until it is released. Whatever it does is over within a few seconds.
class HostileServer {
  public:
    using Bytes = std::vector<std::uint8_t>;
    using Act = std::function<void(int client)>;

    HostileServer(Bytes greeting, Act act);
    ~HostileServer();
    HostileServer(const HostileServer&) = delete;
    HostileServer& operator=(const HostileServer&) = delete;

    int Port() const { return port_; }
    std::string Address(const char* scheme) const {
        return std::string(scheme) + "127.0.0.1:" + std::to_string(port_);
    }
    // Lets the server act; waits (bounded) until it has when `untilDone`.
    void ActNow(bool untilDone = true);

  private:
    void Serve();

    Bytes greeting_;
    Act act_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> go_{false};
    std::atomic<bool> acted_{false};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Telnet's agreement to COM Port Control and the confirmation of every setting the tool asks
// for at `baud` (8 data bits, no parity, 2 stop bits, no flow control, RTS and DTR raised).
HostileServer::Bytes Rfc2217EverySettingConfirmed(std::int32_t baud);
// One COM Port Control confirmation of `command` (the client's number) with `value`.
HostileServer::Bytes Rfc2217Confirmation(std::uint8_t command, const HostileServer::Bytes& value);

// Ends the connection with a reset instead of a close: what a device server that restarts, or a
// firewall that forgets the connection, leaves the client with.
void ResetConnection(int client);
// Waits, at most 2 s, for the client's next bytes: a request on its way.
void AwaitClientBytes(int client);
// Sends `chunk` over and over for `span` while the client stays, taking what it sends.
void StreamTo(int client, const HostileServer::Bytes& chunk, std::chrono::milliseconds span);

}  // namespace ks::test
