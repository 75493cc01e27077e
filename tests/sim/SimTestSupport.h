#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "ConfigHome.h"
#include "Pty.h"
#include "SimServer.h"
#include "time/DateTime.h"

namespace ks::sim::test {

using ks::test::ScopedConfigHome;

// Server settings for a test: unpaced unless a baud is asked for by name.
ServerOptions Unpaced(std::FILE* log = nullptr);
ServerOptions PacedAt(std::int32_t baud);
InstrumentOptions Aged(double driftPpm, std::uint16_t correctionRegister, double ageDays);
InstrumentOptions AtAddress(std::uint8_t address);

using ks::test::WithCrc;

// Pins the computer's wall clock to a local date-time the test moves by hand; the wall clock returns with the object.
class FixedNow {
  public:
    explicit FixedNow(TDateTime start);
    ~FixedNow();
    FixedNow(const FixedNow&) = delete;
    FixedNow& operator=(const FixedNow&) = delete;

    void Set(TDateTime value) { now_.store(value); }
    void AdvanceDays(double days) { now_.store(now_.load() + days); }
    TDateTime Get() const { return now_.load(); }

  private:
    std::atomic<TDateTime> now_;
};

// A master's end of the line: the slave side of the simulator's terminal, opened raw.
class MasterLine {
  public:
    explicit MasterLine(const std::string& path);
    ~MasterLine();
    MasterLine(const MasterLine&) = delete;
    MasterLine& operator=(const MasterLine&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    void Write(const std::vector<std::uint8_t>& bytes) const;

    struct Arrival {
        std::vector<std::uint8_t> bytes;
        // When each read returned data, from the start of the read.
        std::vector<std::chrono::steady_clock::duration> pieces;
    };
    // Gathers until `count` bytes are in or `timeout` passes.
    Arrival Read(std::size_t count, std::chrono::milliseconds timeout) const;
    // Request then reply.
    std::vector<std::uint8_t> Exchange(
        const std::vector<std::uint8_t>& request, std::size_t replyLength,
        std::chrono::milliseconds timeout = std::chrono::milliseconds(1000)) const;

  private:
    int fd_ = -1;
};

}  // namespace ks::sim::test
