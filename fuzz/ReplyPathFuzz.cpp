// The master's reply path on a scripted line: whatever comes back (any bytes, in any pieces, late
// or not at all, the line failing or hanging up), the exchange and the channel read give one of
// their status codes, never read or write past their buffers, and report what they gathered.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "commands/ChannelPoll.h"
#include "line/Link.h"
#include "modbus/ModbusExchange.h"

namespace {

using namespace std::chrono_literals;

class ScriptClock final : public ks::MonotonicClock {
  public:
    time_point Now() const override { return now_; }
    void Advance(std::chrono::milliseconds d) { now_ += d; }

  private:
    time_point now_{};
};

// The far end: the input, read as a list of pieces (length, delay in ms, bytes), then one byte
// that says whether the line refuses writes or hangs up.
class ScriptedLine final : public ks::Transport {
  public:
    ScriptedLine(ScriptClock& clock, std::span<const std::uint8_t> script) : clock_(clock) {
        std::size_t i = 0;
        auto at = clock_.Now();
        while (i + 2 <= script.size()) {
            const std::size_t length = script[i] % 64;
            at += std::chrono::milliseconds(script[i + 1] * 16);
            i += 2;
            const std::size_t n = std::min(length, script.size() - i);
            pieces_.push_back({at,
                               {script.begin() + static_cast<std::ptrdiff_t>(i),
                                script.begin() + static_cast<std::ptrdiff_t>(i + n)}});
            i += n;
            if (length == 63) break;  // the rest is the line's behaviour
        }
        if (i < script.size()) {
            refuseWrites_ = (script[i] & 1) != 0;
            hangUpAfter_ = script[i] >> 1;
        }
    }

    long Write(std::span<const std::uint8_t> frame) override {
        return refuseWrites_ ? -1 : static_cast<long>(frame.size());
    }
    long Read(std::span<std::uint8_t> into) override {
        std::size_t taken = 0;
        while (!pieces_.empty() && pieces_.front().at <= clock_.Now() && taken < into.size()) {
            auto& bytes = pieces_.front().bytes;
            const std::size_t n = std::min(bytes.size(), into.size() - taken);
            std::copy_n(bytes.begin(), n, into.begin() + static_cast<std::ptrdiff_t>(taken));
            bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
            taken += n;
            if (bytes.empty()) pieces_.erase(pieces_.begin());
        }
        return static_cast<long>(taken);
    }
    ks::os::WaitOutcome WaitReadable(std::chrono::milliseconds timeout,
                                     ks::os::EventHandle) override {
        if (hangUpAfter_ != 0 && ++waits_ >= hangUpAfter_) return ks::os::WaitOutcome::Failed;
        if (!pieces_.empty() && pieces_.front().at <= clock_.Now() + timeout) {
            if (pieces_.front().at > clock_.Now()) {
                clock_.Advance(std::chrono::ceil<std::chrono::milliseconds>(pieces_.front().at -
                                                                            clock_.Now()));
            }
            return ks::os::WaitOutcome::Readable;
        }
        clock_.Advance(timeout);
        return ks::os::WaitOutcome::TimedOut;
    }

  private:
    struct Piece {
        ScriptClock::time_point at;
        std::vector<std::uint8_t> bytes;
    };
    ScriptClock& clock_;
    std::vector<Piece> pieces_;
    bool refuseWrites_ = false;
    int hangUpAfter_ = 0;
    int waits_ = 0;
};

struct NoMessages final : ks::MessagePump {
    void ProcessMessages() override {}
};

void Check(bool condition) {
    if (!condition) std::abort();
}

bool KnownStatus(ks::StatusCode status) {
    return status == ks::StatusOk || status == ks::StatusPortWriteFailed ||
           status == ks::StatusPortReadFailed || status == ks::NoValidReply;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const int replyLength = data[0];  // 0..255: also lengths the exchange must refuse
    const bool channelRead = (data[1] & 1) != 0;
    ScriptClock clock;
    ks::Link link([&clock, data, size](int, std::int32_t) {
        ks::PortOpening opening;
        opening.status = ks::StatusOk;
        opening.port = std::make_unique<ScriptedLine>(
            clock, std::span<const std::uint8_t>(data + 2, size - 2));
        return opening;
    });
    link.SetMonotonicClock(clock);
    if (!link.OpenPort(0, 9600)) return 0;
    const auto start = clock.Now();

    if (channelRead) {
        NoMessages pump;
        const ks::ExchangeResult read = ks::ReadChannelBlock(link, 1, 5, pump);
        Check(KnownStatus(read.status));
        if (read.Ok()) Check(read.RegisterBytes().size() == ks::ChannelBlockSize);
    } else {
        const ks::ModbusRequest request{
            ks::ModbusFunction::ReadHoldingRegisters, {0x0E, 0xE0, 0x00, 0x03}, replyLength};
        const ks::ExchangeResult result = ks::Exchange(link, 1, request);
        Check(KnownStatus(result.status));
        Check(result.Received() <= 2048);
        if (result.Ok()) {
            Check(result.Received() >= replyLength);
            Check(result.reply[0] == 1 && result.reply[1] == 0x03);
        }
    }
    // Nothing waits past its bounds, whatever the line does: at most a deadline for the line to
    // fall quiet before the request, and one for the reply after it.
    Check(clock.Now() - start <= 2 * ks::ReplyDeadlineDuration + 1ms);
    return 0;
}
