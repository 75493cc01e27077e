#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "SimInstrument.h"
#include "SimInstrumentBus.h"
#include "SimPortLink.h"
#include "SimStrayBytes.h"

namespace ks::sim {

struct ServerOptions {
    // The instrument on the line, when `bus` is empty.
    InstrumentOptions instrument;
    // Several instruments on the line, each at its own address (see SpreadOverAddresses).
    std::vector<InstrumentOptions> bus;
    // The instrument's own speed. A request sent at another (the speed the master set on the
    // terminal) is noise to it: it answers nothing and logs the mismatch. The window's first
    // speed, as ks7342's default.
    std::int32_t baud = 2400;
    // The line's pace (11 bits a byte) both ways: a request is taken when its last byte would be
    // in, and replies leave byte by byte. Off for fast tests: a request is taken as it is read,
    // and its reply goes whole once the request and the reply could have crossed the line.
    bool pacing = true;
    // With pacing: a request lands up to this much after its last byte is in (see
    // LandingJitter), and the reply follows from then.
    std::chrono::microseconds landingJitter{0};
    // Every frame as one line, flushed per line; nothing when null.
    std::FILE* log = nullptr;
    // A noisy line (see LineNoise): the rate per byte, both ways, and the seed that repeats it.
    double noiseRate = 0.0;
    std::uint64_t noiseSeed = 1;
    // Stray bytes toward the master around the seconds of the computer's clock (see StrayWindow).
    StrayWindow stray;
};

// What goes wrong on the line, from a chosen request on. Silent and exception leave the
// instrument untouched (it did not take the request); the others damage only the reply.
struct Faults {
    bool silent = false;
    bool corruptCrc = false;
    std::uint8_t exceptionCode = 0;  // 0: none
    int splitPieces = 0;             // below 2: in one piece
    std::chrono::milliseconds splitPause{20};
    int trailingBytes = 0;
    std::chrono::milliseconds replyDelay{0};
};

// The instrument as a Modbus RTU slave on a pseudo-terminal that it creates, served on a thread
// of its own. The master opens SlavePath() (or the COMn link) as its serial port.
class SimServer {
  public:
    explicit SimServer(ServerOptions options = {});
    ~SimServer();
    SimServer(const SimServer&) = delete;
    SimServer& operator=(const SimServer&) = delete;

    // Makes the pseudo-terminal and starts serving; false when the terminal could not be made.
    bool Start();
    // Stops serving, removes the link and closes the terminal. Safe to call twice.
    void Stop();
    bool Running() const;

    // e.g. /dev/pts/3; empty before Start.
    std::string SlavePath() const;

    // Points COMn (1..32) in the ports folder at the slave, creating folders. An existing entry
    // is replaced only when it is a link to a pseudo-terminal; the link goes with Stop.
    LinkResult LinkAs(int comNumber);
    std::string LinkPath() const;

    // --- faults (safe from any thread) ------------------------------------------------------
    void SetSilent(bool on);
    void SetCorruptCrc(bool on);
    void SetExceptionReply(std::uint8_t code);  // 0 turns it off
    void SetSplitReply(int pieces, std::chrono::milliseconds pause = std::chrono::milliseconds{20});
    void SetTrailingBytes(int count);
    void SetReplyDelay(std::chrono::milliseconds delay);
    // Faults apply from the nth request received after this call on (n = 1: the next one). A
    // request is any frame with a good CRC, whichever address it carries. An exception reply
    // comes only from an address the bus serves.
    void SetFaultFromRequest(int n);
    void ClearFaults();

    // --- what went over the line ------------------------------------------------------------
    std::vector<Frame> ReceivedFrames() const;
    std::vector<Frame> SentFrames() const;
    void ClearLog();
    // Requests sent at another speed than the instrument's, none answered.
    std::size_t MismatchedRequests() const;
    // Waits until `count` frames have been received since the last ClearLog, or `timeout`.
    bool WaitForReceived(std::size_t count, std::chrono::milliseconds timeout) const;

    // Runs `action` on the (first) instrument while the server does not touch it.
    template <class Action>
    auto WithInstrument(Action&& action) {
        std::lock_guard lock(instrumentMutex_);
        return action(bus_.Front());
    }
    // Runs `action` on the whole bus while the server does not touch it.
    template <class Action>
    auto WithBus(Action&& action) {
        std::lock_guard lock(instrumentMutex_);
        return action(bus_);
    }

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::mutex instrumentMutex_;
    InstrumentBus bus_;
};

}  // namespace ks::sim
