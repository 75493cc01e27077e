#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "IoEvent.h"

namespace ks::os {

// A native port handle: a file descriptor here, a HANDLE on Windows.
using PortHandle = std::intptr_t;
inline constexpr PortHandle InvalidPort = -1;

// Why an opening failed, in the terms the port table reports.
enum class PortOpenStatus {
    Opened,
    CannotOpen,       // missing, refused, or held by another program
    SettingsRefused,  // not a terminal, or a line setting it would not take
    NotADevice,       // no character device
};

struct PortOpenResult {
    PortOpenStatus status = PortOpenStatus::CannotOpen;
    PortHandle handle = InvalidPort;
    // The system's own reason for a failure (errno here, GetLastError on Windows), for the
    // operator's detail line; 0 when the system gave none.
    int systemError = 0;
};

// The device behind COMn (n = 1..32).
std::string ComPortPath(int comNumber);
// How ComPortPath maps a COM name on this system, as whole lines of help for the operator.
const char* ComPortMappingHelp();
// Whether a COM name can be made to open a device path of the operator's choosing (ks7342 ports
// --link COMn DEVICE); Windows names its ports itself.
bool ComNamesLinkToDevices();

// Opens COMn with the instrument's fixed line settings (8 data bits, no parity, 2 stop bits,
// no flow control, reads that return at once, RTS then DTR raised, input discarded) at `baud`.
// Opened with an open handle, or why not with nothing left open.
PortOpenResult OpenSerialPort(int comNumber, std::int32_t baud);
// The same for a device named by its path, as the system names it (/dev/ttyUSB0, \\.\COM40).
PortOpenResult OpenSerialDevice(const std::string& path, std::int32_t baud);
// Whether `text` names a serial device by its path on this system, beyond the COM names: an
// absolute path here, COM33 and above or \\.\COMn on Windows. The path to open, or empty.
std::string SerialDevicePath(const std::string& text);
// What such a path looks like here, for the operator.
const char* SerialDevicePathExample();

void CloseSerialPort(PortHandle handle);

// What a write returns when the line's device has gone (an adapter pulled out, the far end of a
// pseudo-terminal closed): unlike a refused write, no later write on this handle can succeed.
inline constexpr long WriteLineGone = -2;

// Writes all bytes, waiting at most 50 ms per byte plus 100 ms for the line to take them.
// Returns the count written (possibly short), -1 when the port refused the write, or
// WriteLineGone.
long WriteSerialPort(PortHandle handle, const std::uint8_t* data, std::size_t size);

enum class WaitOutcome { Readable, TimedOut, Aborted, Failed };

// Blocks once until input is waiting, `abort` is signalled or `timeout` has passed; never spins.
// A line that has hung up is Failed at once. `abort` may be InvalidEvent: nothing aborts then.
WaitOutcome WaitSerialReadable(PortHandle handle, std::chrono::milliseconds timeout,
                               EventHandle abort = InvalidEvent);

// The same wait taken apart, for an event loop that sleeps on the port beside other things.
// Begin either knows the outcome at once, or starts the wait and names what becomes raised when
// input arrives: a descriptor that turns readable here, the pending read's event on Windows,
// where a port's handle shows nothing to a notifier. The loop watches it and the abort event;
// EndInputWatch then finishes the wait, cancelling what is still pending, and says what there
// is. Every started watch is ended before the port is used again.
struct InputWatch {
    std::optional<WaitOutcome> outcome;  // known at once; nothing was started
    EventHandle wake = InvalidEvent;
};
InputWatch BeginInputWatch(PortHandle handle, EventHandle abort = InvalidEvent);
WaitOutcome EndInputWatch(PortHandle handle, EventHandle abort = InvalidEvent);

// Takes up to `capacity` waiting bytes without blocking: 0 when none, -1 on failure.
long ReadSerialPort(PortHandle handle, std::uint8_t* data, std::size_t capacity);

}  // namespace ks::os
