#include <algorithm>
#include <array>
#include <deque>

#include "line/ComPortNegotiation.h"
#include "line/RemoteTransport.h"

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

    // Asks for the port's settings and waits, by `end`, for the server's confirmation of every
    // one. Bytes of the line that come before it are dropped, as a local port discards its input.
    RemoteFailure Negotiate(Clock::time_point end, const OpeningWait& wait, std::string& reason) {
        if (!Send(telnet_.Start())) return RemoteFailure::ClosedWhileOpening;
        while (telnet_.Outcome() == ComPortNegotiation::State::Pending) {
            if (const RemoteFailure failure = TakeAnswers(end, wait);
                failure != RemoteFailure::None) {
                if (failure == RemoteFailure::SettingsUnanswered) reason = telnet_.Unconfirmed();
                return failure;
            }
        }
        // A server whose port has no modem lines may never answer RTS and DTR; one that has
        // answers them at once, and a refusal among those answers must not go unread.
        const Clock::time_point modemEnd = std::min(end, Clock::now() + ModemLineGrace);
        while (telnet_.Outcome() == ComPortNegotiation::State::Confirmed &&
               !telnet_.ModemLinesAnswered()) {
            const RemoteFailure failure = TakeAnswers(modemEnd, wait);
            if (failure == RemoteFailure::SettingsUnanswered) break;
            if (failure != RemoteFailure::None) return failure;
        }
        if (telnet_.Outcome() == ComPortNegotiation::State::Refused) {
            reason = telnet_.Refusal();
            return RemoteFailure::SettingsRefused;
        }
        return RemoteFailure::None;
    }

    std::string Confirmed() const { return telnet_.ConfirmedText(); }

    long Write(std::span<const std::uint8_t> frame) override {
        if (gone_) return os::WriteLineGone;
        const std::vector<std::uint8_t> escaped = ComPortNegotiation::Escaped(frame);
        const long sent = os::SendSocket(socket_.Handle(), escaped.data(), escaped.size(),
                                         WriteLimit(frame.size()));
        if (sent == os::ConnectionGone) {
            gone_ = true;
            return os::WriteLineGone;
        }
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

    // One receive at most: a server that streams telnet's commands without end must not hold
    // a read, and with it the reply's deadline. A connection closed or reset reads as nothing,
    // and the wait that follows says the line has hung up.
    long Read(std::span<std::uint8_t> into) override {
        if (pending_.empty() && ReceiveSome() < 0) return -1;
        const std::size_t count = std::min(into.size(), pending_.size());
        std::copy_n(pending_.begin(), count, into.begin());
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count));
        return static_cast<long>(count);
    }

    os::WaitOutcome WaitReadable(std::chrono::milliseconds timeout,
                                 os::EventHandle abort) override {
        if (!pending_.empty()) return os::WaitOutcome::Readable;
        if (gone_) return os::WaitOutcome::Failed;
        return os::WaitSocketReadable(socket_.Handle(), timeout, abort);
    }
    os::InputWatch BeginInputWatch(os::EventHandle /*abort*/) override {
        if (!pending_.empty()) return {os::WaitOutcome::Readable, os::InvalidEvent};
        if (gone_) return {os::WaitOutcome::Failed, os::InvalidEvent};
        return {};
    }

    os::PortHandle NativeHandle() const override { return socket_.Handle(); }
    bool CrossesNetwork() const override { return true; }

  private:
    // One wait for the server's answers by `end` and what it brought: None, SettingsUnanswered
    // once `end` has passed, ClosedWhileOpening or Stopped. Whatever arrives, `end` holds.
    RemoteFailure TakeAnswers(Clock::time_point end, const OpeningWait& wait) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
        if (left.count() <= 0) return RemoteFailure::SettingsUnanswered;
        switch (wait.ForInput(*this, left)) {
            case os::WaitOutcome::Failed:
                return RemoteFailure::ClosedWhileOpening;
            case os::WaitOutcome::Aborted:
                return RemoteFailure::Stopped;
            case os::WaitOutcome::TimedOut:
                return RemoteFailure::None;
            case os::WaitOutcome::Readable:
                break;
        }
        const long n = ReceiveSome();
        pending_.clear();
        if (n < 0 || gone_) return RemoteFailure::ClosedWhileOpening;
        return RemoteFailure::None;
    }

    // One receive through telnet: the count of raw bytes taken, 0 when none waited (or the
    // connection has gone, which gone_ then says), -1 when it failed. Answers the server is owed
    // go out at once.
    long ReceiveSome() {
        if (gone_) return 0;
        std::array<std::uint8_t, ReceiveChunk> raw{};
        const long n = os::ReceiveSocket(socket_.Handle(), raw.data(), raw.size());
        if (n == os::ConnectionGone) {
            gone_ = true;
            return 0;
        }
        if (n <= 0) return n;
        std::vector<std::uint8_t> data;
        std::vector<std::uint8_t> answer;
        telnet_.Take(std::span<const std::uint8_t>(raw.data(), static_cast<std::size_t>(n)), data,
                     answer);
        pending_.insert(pending_.end(), data.begin(), data.end());
        if (!answer.empty() && !Send(answer) && !gone_) return -1;
        return n;
    }

    bool Send(const std::vector<std::uint8_t>& bytes) {
        const long sent =
            os::SendSocket(socket_.Handle(), bytes.data(), bytes.size(), WriteLimit(bytes.size()));
        if (sent == os::ConnectionGone) gone_ = true;
        return sent == static_cast<long>(bytes.size());
    }

    OwnedSocket socket_;
    bool gone_ = false;
    ComPortNegotiation telnet_;
    std::deque<std::uint8_t> pending_;
};

}  // namespace

std::unique_ptr<Transport> Rfc2217Transport(OwnedSocket socket, std::int32_t baud,
                                            Clock::time_point end, const OpeningWait& wait,
                                            RemoteLineFacts& facts) {
    auto line = std::make_unique<TelnetComPortTransport>(std::move(socket), baud);
    facts.failure = line->Negotiate(end, wait, facts.reason);
    if (facts.failure != RemoteFailure::None) return nullptr;
    facts.opened += "; the server confirmed " + line->Confirmed();
    return line;
}

}  // namespace ks
