#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "line/RemoteLineFacts.h"
#include "line/StatusCode.h"
#include "platform/IoEvent.h"
#include "platform/SerialPort.h"

namespace ks {

struct OpeningWait;

// What the link needs of a line: the serial port here and on Windows, an in-memory line in
// tests. Releasing the object closes the line, once.
class Transport {
  public:
    virtual ~Transport() = default;

    // Writes the whole frame within the line's own time limit: the count written (possibly
    // short), -1 when the line refused the write, or os::WriteLineGone when it has hung up.
    virtual long Write(std::span<const std::uint8_t> frame) = 0;
    // Takes what is waiting, without blocking: the count, 0 when nothing is, -1 on failure.
    virtual long Read(std::span<std::uint8_t> into) = 0;
    // Blocks once until input is waiting, `abort` is raised or `timeout` has passed.
    virtual os::WaitOutcome WaitReadable(std::chrono::milliseconds timeout,
                                         os::EventHandle abort) = 0;
    // What an event loop can watch for this line's input; InvalidPort when nothing can.
    virtual os::PortHandle NativeHandle() const { return os::InvalidPort; }
    // A wait an event loop sleeps on (os::BeginInputWatch); a line without one starts nothing
    // and returns neither an outcome nor an event.
    virtual os::InputWatch BeginInputWatch(os::EventHandle /*abort*/) { return {}; }
    // Finishes what BeginInputWatch started: what there is now.
    virtual os::WaitOutcome EndInputWatch(os::EventHandle abort) {
        return WaitReadable(std::chrono::milliseconds{0}, abort);
    }
    // Whether a frame crosses a network on its way to the line, and so arrives later than its
    // time on the wire alone says.
    virtual bool CrossesNetwork() const { return false; }
    // Whether the line runs at the speed it was opened with; a raw TCP line runs at whatever
    // its server's port was set to.
    virtual bool SetsItsSpeed() const { return true; }
};

// The result of opening COMn: status 0 with the line, or 5, 6 or 21 with none. The system's
// reason and the device path travel beside the status for the operator's detail line.
struct PortOpening {
    StatusCode status = StatusCannotOpenPort;
    std::unique_ptr<Transport> port;
    int systemError = 0;
    std::string path;
    RemoteLineFacts remote;  // for a COM name that stands for a line through a device server
    bool byPath = false;     // a device given by its path, with no COM name
};

// COMn (n = 1..32) with the instrument's fixed line settings at `baud`, as the OS layer opens it.
PortOpening OpenSerialTransport(int comNumber, std::int32_t baud);
// A serial device by its path (os::SerialDevicePath), with the same settings.
PortOpening OpenSerialDeviceTransport(const std::string& path, std::int32_t baud);

// COMn, whatever it stands for: a line through a serial device server when its entry holds an
// address (RemoteLineEntry), else the port of this computer.
PortOpening OpenComLine(int comNumber, std::int32_t baud);
// The same, a remote line's connection and negotiation waiting through `wait` (LineWait.h).
PortOpening OpenComLineWaiting(int comNumber, std::int32_t baud, const OpeningWait& wait);

}  // namespace ks
