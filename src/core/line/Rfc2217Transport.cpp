#include <algorithm>
#include <array>
#include <deque>

#include "line/ComPortNegotiation.h"
#include "line/RemoteTransports.h"

namespace ks {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t ReceiveChunk = 512;
// How long the RTS and DTR answers are waited for once the port's settings are confirmed.
constexpr std::chrono::milliseconds ModemLineGrace{200};

std::chrono::milliseconds WriteLimit(std::size_t size) {
    return std::chrono::milliseconds(50 * static_cast<long long>(size) + 100);
}

class TelnetComPortTransport final : public Transport {
  public:
    TelnetComPortTransport(OwnedSocket socket, std::int32_t baud)
        : socket_(std::move(socket)), telnet_(baud) {}

    // Asks for the port's settings and waits for the server's confirmation of every one.
    // Bytes of the line that come before it are dropped, as a local port discards its input.
    RemoteFailure Negotiate(std::chrono::milliseconds deadline, std::string& reason) {
        const Clock::time_point end = Clock::now() + deadline;
        if (!Send(telnet_.Start())) return RemoteFailure::ClosedWhileOpening;
        while (telnet_.Outcome() == ComPortNegotiation::State::Pending) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
            if (left.count() <= 0) return RemoteFailure::SettingsUnanswered;
            const os::WaitOutcome wait = os::WaitSocketReadable(socket_.Handle(), left);
            if (wait == os::WaitOutcome::Failed) return RemoteFailure::ClosedWhileOpening;
            if (wait != os::WaitOutcome::Readable) continue;
            if (ReceiveSome() < 0) return RemoteFailure::ClosedWhileOpening;
            pending_.clear();
        }
        // A server whose port has no modem lines may never answer RTS and DTR; one that has
        // answers them at once, and a refusal among those answers must not go unread.
        const Clock::time_point modemEnd = std::min(end, Clock::now() + ModemLineGrace);
        while (telnet_.Outcome() == ComPortNegotiation::State::Confirmed &&
               !telnet_.ModemLinesAnswered()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(modemEnd - Clock::now());
            if (left.count() <= 0) break;
            const os::WaitOutcome wait = os::WaitSocketReadable(socket_.Handle(), left);
            if (wait == os::WaitOutcome::Failed) return RemoteFailure::ClosedWhileOpening;
            if (wait != os::WaitOutcome::Readable) continue;
            if (ReceiveSome() < 0) return RemoteFailure::ClosedWhileOpening;
            pending_.clear();
        }
        if (telnet_.Outcome() == ComPortNegotiation::State::Refused) {
            reason = telnet_.Refusal();
            return RemoteFailure::SettingsRefused;
        }
        return RemoteFailure::None;
    }

    std::string Confirmed() const { return telnet_.ConfirmedText(); }

    long Write(std::span<const std::uint8_t> frame) override {
        const std::vector<std::uint8_t> escaped = ComPortNegotiation::Escaped(frame);
        const long sent = os::SendSocket(socket_.Handle(), escaped.data(), escaped.size(),
                                         WriteLimit(frame.size()));
        if (sent < 0) return -1;
        if (static_cast<std::size_t>(sent) == escaped.size())
            return static_cast<long>(frame.size());
        // Short: the frame's bytes that went whole.
        long whole = 0;
        std::size_t at = 0;
        for (const std::uint8_t b : frame) {
            at += b == 0xFF ? 2 : 1;
            if (at > static_cast<std::size_t>(sent)) break;
            ++whole;
        }
        return whole;
    }

    long Read(std::span<std::uint8_t> into) override {
        while (pending_.empty()) {
            const long n = ReceiveSome();
            if (n < 0) return -1;
            if (n == 0) break;
        }
        const std::size_t count = std::min(into.size(), pending_.size());
        std::copy_n(pending_.begin(), count, into.begin());
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count));
        return static_cast<long>(count);
    }

    os::WaitOutcome WaitReadable(std::chrono::milliseconds timeout,
                                 os::EventHandle abort) override {
        if (!pending_.empty()) return os::WaitOutcome::Readable;
        return os::WaitSocketReadable(socket_.Handle(), timeout, abort);
    }

    os::PortHandle NativeHandle() const override { return socket_.Handle(); }
    bool CrossesNetwork() const override { return true; }

  private:
    // One receive through telnet: the count of raw bytes taken, 0 when none waited, -1 when the
    // connection failed or closed. Answers the server is owed go out at once.
    long ReceiveSome() {
        std::array<std::uint8_t, ReceiveChunk> raw{};
        const long n = os::ReceiveSocket(socket_.Handle(), raw.data(), raw.size());
        if (n <= 0) return n;
        std::vector<std::uint8_t> data;
        std::vector<std::uint8_t> answer;
        telnet_.Take(std::span<const std::uint8_t>(raw.data(), static_cast<std::size_t>(n)), data,
                     answer);
        pending_.insert(pending_.end(), data.begin(), data.end());
        if (!answer.empty() && !Send(answer)) return -1;
        return n;
    }

    bool Send(const std::vector<std::uint8_t>& bytes) {
        return os::SendSocket(socket_.Handle(), bytes.data(), bytes.size(),
                              WriteLimit(bytes.size())) == static_cast<long>(bytes.size());
    }

    OwnedSocket socket_;
    ComPortNegotiation telnet_;
    std::deque<std::uint8_t> pending_;
};

}  // namespace

std::unique_ptr<Transport> Rfc2217Transport(OwnedSocket socket, std::int32_t baud,
                                            std::chrono::milliseconds deadline,
                                            RemoteLineFacts& facts) {
    auto line = std::make_unique<TelnetComPortTransport>(std::move(socket), baud);
    facts.failure = line->Negotiate(deadline, facts.reason);
    if (facts.failure != RemoteFailure::None) return nullptr;
    facts.opened += "; the server confirmed " + line->Confirmed();
    return line;
}

}  // namespace ks
