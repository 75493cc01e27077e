#include "line/RemoteTransport.h"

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
        if (gone_) return os::WriteLineGone;
        const long sent =
            os::SendSocket(socket_.Handle(), frame.data(), frame.size(), WriteLimit(frame.size()));
        if (sent == os::ConnectionGone) gone_ = true;
        return sent;
    }
    // A connection closed or reset reads as nothing, and the wait that follows says the line
    // has hung up, as it does for a serial device that has gone.
    long Read(std::span<std::uint8_t> into) override {
        if (gone_) return 0;
        const long n = os::ReceiveSocket(socket_.Handle(), into.data(), into.size());
        if (n != os::ConnectionGone) return n;
        gone_ = true;
        return 0;
    }
    os::WaitOutcome WaitReadable(std::chrono::milliseconds timeout,
                                 os::EventHandle abort) override {
        if (gone_) return os::WaitOutcome::Failed;
        return os::WaitSocketReadable(socket_.Handle(), timeout, abort);
    }
    os::InputWatch BeginInputWatch(os::EventHandle /*abort*/) override {
        if (gone_) return {os::WaitOutcome::Failed, os::InvalidEvent};
        return {};
    }
    os::PortHandle NativeHandle() const override { return socket_.Handle(); }
    bool CrossesNetwork() const override { return true; }
    bool SetsItsSpeed() const override { return false; }

  private:
    OwnedSocket socket_;
    bool gone_ = false;
};

}  // namespace

std::unique_ptr<Transport> RawTcpTransport(OwnedSocket socket) {
    return std::make_unique<TcpTransport>(std::move(socket));
}

}  // namespace ks
