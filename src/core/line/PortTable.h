#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "line/LineWait.h"
#include "line/StatusCode.h"
#include "line/Transport.h"

namespace ks {

inline constexpr int PortCount = 32;

struct PortRecord {
    std::unique_ptr<Transport> handle;  // the open line; empty while closed
    StatusCode status = StatusOk;       // result of the last opening; kept after the close
    int systemError = 0;                // the system's reason for that result
    std::string path;                   // the device (or the address) that opening tried
    RemoteLineFacts remote;             // how a line through a device server went
    bool byPath = false;                // the device was given by its path, not by a COM name
};

using PortOpener = std::function<PortOpening(int comNumber, std::int32_t baud)>;
// An opener whose waits go through the link's wait and abort: a remote line's connection and
// negotiation.
using WaitingPortOpener =
    std::function<PortOpening(int comNumber, std::int32_t baud, const OpeningWait& wait)>;

// The mask of the one port i (0..31).
std::uint32_t PortMask(int portIndex);

// COM1..COM32: which the operator asked for, which are open, each one's line and the result of
// its last opening.
class PortTable {
  public:
    PortTable() : openPort_(OpenComLineWaiting) {}
    explicit PortTable(PortOpener openPort) { SetOpener(std::move(openPort)); }
    explicit PortTable(WaitingPortOpener openPort) : openPort_(std::move(openPort)) {}
    PortTable(const PortTable&) = delete;
    PortTable& operator=(const PortTable&) = delete;
    ~PortTable() { CloseOpened(); }

    // Where the table reaches its lines; tests put an in-memory line here.
    void SetOpener(PortOpener openPort);
    void SetOpener(WaitingPortOpener openPort) { openPort_ = std::move(openPort); }

    // The speed every opening applies.
    void SetBaudRate(std::int32_t baud) { baudRate_ = baud; }
    std::int32_t BaudRate() const { return baudRate_; }

    void Request(std::uint32_t mask) { requested_ = mask; }
    std::uint32_t Requested() const { return requested_; }
    std::uint32_t Opened() const { return opened_; }

    // Opens COM(i+1) with the instrument's fixed line settings at BaudRate, outside the table,
    // waiting through `wait`.
    PortOpening Open(int portIndex, const OpeningWait& wait = {}) const;

    // Opens every requested port that is not open yet, in ascending order, waiting through
    // `wait`; stops at the first failure (its status is in its record) and returns false.
    bool OpenRequested(const OpeningWait& wait = {});
    void CloseOpened();

    const PortRecord& Record(int portIndex) const;
    // The open line of port i, or none.
    Transport* Line(int portIndex) const { return Record(portIndex).handle.get(); }

  private:
    WaitingPortOpener openPort_;
    std::int32_t baudRate_ = 9600;
    std::uint32_t requested_ = 0;
    std::uint32_t opened_ = 0;
    std::array<PortRecord, PortCount> records_{};
};

}  // namespace ks
