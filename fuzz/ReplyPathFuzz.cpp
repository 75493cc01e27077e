// The master's reply path on a scripted line: whatever comes back (any bytes, in any pieces, late
// or not at all, the line failing or hanging up), the exchange and the channel read give one of
// their status codes, never read or write past their buffers, and report what they gathered.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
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
            pieces_.push_back({at, {script.begin() + static_cast<std::ptrdiff_t>(i),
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
    ScriptedLine line(clock, {data + 2, size - 2});
    ks::Link link;
    link.clock = &clock;
    link.ActivePort = &line;
    link.DeviceAddress = 1;
    const auto start = clock.Now();

    if (channelRead) {
        NoMessages pump;
        Check(KnownStatus(ks::ReadChannelBlock(link, 5, pump)));
    } else {
        link.ExchangeBuffer[1] = 0x03;
        int received = -1;
        const ks::StatusCode status = ks::ModBus(link, 6, replyLength, received);
        Check(KnownStatus(status));
        Check(received >= 0 && received <= static_cast<int>(link.GatherBuffer.size()));
        if (status == ks::StatusOk) Check(received >= replyLength);
    }
    // Nothing waits past the deadline, whatever the line does.
    Check(clock.Now() - start <= ks::ReplyDeadlineDuration + 1ms);
    link.ActivePort = nullptr;
    return 0;
}
