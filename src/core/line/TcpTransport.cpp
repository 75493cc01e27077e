#include "line/RemoteTransports.h"

namespace ks {
namespace {

// A write over the network waits as long as one to a local port would.
std::chrono::milliseconds WriteLimit(std::size_t size) {
    return std::chrono::milliseconds(50 * static_cast<long long>(size) + 100);
}

class TcpTransport final : public Transport {
  public:
    explicit TcpTransport(OwnedSocket socket) : socket_(std::move(socket)) {}

    long Write(std::span<const std::uint8_t> frame) override {
        return os::SendSocket(socket_.Handle(), frame.data(), frame.size(),
                              WriteLimit(frame.size()));
    }
    long Read(std::span<std::uint8_t> into) override {
        return os::ReceiveSocket(socket_.Handle(), into.data(), into.size());
    }
    os::WaitOutcome WaitReadable(std::chrono::milliseconds timeout,
                                 os::EventHandle abort) override {
        return os::WaitSocketReadable(socket_.Handle(), timeout, abort);
    }
    os::PortHandle NativeHandle() const override { return socket_.Handle(); }
    bool CrossesNetwork() const override { return true; }
    bool SetsItsSpeed() const override { return false; }

  private:
    OwnedSocket socket_;
};

}  // namespace

std::unique_ptr<Transport> RawTcpTransport(OwnedSocket socket) {
    return std::make_unique<TcpTransport>(std::move(socket));
}

}  // namespace ks
