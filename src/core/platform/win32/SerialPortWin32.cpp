#include <windows.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "../SerialPort.h"

namespace ks::os {
namespace {

// A wait's one-byte read, while it is pending: the system writes into both until it ends.
struct PendingRead {
    OVERLAPPED overlapped{};
    std::uint8_t byte = 0;
    bool active = false;
};

// What a PortHandle stands for here: the device, open for overlapped I/O, the event its
// operations complete on, a wait's pending read, and the byte a wait took from the line, which
// the next read returns first. A port's writes, reads and waits never run at the same time, so
// one event serves them.
class Win32Port {
  public:
    Win32Port() : done_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    Win32Port(const Win32Port&) = delete;
    Win32Port& operator=(const Win32Port&) = delete;
    ~Win32Port() {
        // The system may still write into a pending read's record: it ends before the record.
        if (pending.active) {
            CancelIoEx(device_, &pending.overlapped);
            DWORD read = 0;
            GetOverlappedResult(device_, &pending.overlapped, &read, TRUE);
        }
        if (device_ != INVALID_HANDLE_VALUE) CloseHandle(device_);
        if (done_ != nullptr) CloseHandle(done_);
    }

    HANDLE Device() const { return device_; }
    HANDLE Done() const { return done_; }
    void TakeDevice(HANDLE device) { device_ = device; }

    std::optional<std::uint8_t> kept;
    PendingRead pending;

  private:
    HANDLE device_ = INVALID_HANDLE_VALUE;
    HANDLE done_;
};

Win32Port& PortOf(PortHandle handle) {
    return *reinterpret_cast<Win32Port*>(handle);
}

HANDLE AbortEventOf(EventHandle abort) {
    return abort == InvalidEvent ? nullptr : reinterpret_cast<HANDLE>(abort);
}

DCB LineSettings(std::int32_t baud) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    dcb.BaudRate = static_cast<DWORD>(baud);
    dcb.fBinary = TRUE;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.XonLim = 0;
    dcb.XoffLim = 1299;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = TWOSTOPBITS;
    return dcb;
}

// With both read totals at 0, a read returns at once with what is there, possibly nothing.
bool ApplyLineTimeouts(HANDLE device) {
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.WriteTotalTimeoutMultiplier = 50;
    timeouts.WriteTotalTimeoutConstant = 100;
    return SetCommTimeouts(device, &timeouts) != FALSE;
}

// With no read time-out at all, a read waits for its bytes however long they take.
bool ApplyWaitTimeouts(HANDLE device) {
    COMMTIMEOUTS timeouts{};
    timeouts.WriteTotalTimeoutMultiplier = 50;
    timeouts.WriteTotalTimeoutConstant = 100;
    return SetCommTimeouts(device, &timeouts) != FALSE;
}

bool RaiseModemLine(HANDLE device, DWORD function) {
    if (EscapeCommFunction(device, function)) return true;
    // A device without modem lines (Wine's pseudo-terminal ports) has nothing to raise.
    return GetLastError() == ERROR_NOT_SUPPORTED;
}

PortOpenResult Failure(PortOpenStatus status, DWORD systemError) {
    return {status, InvalidPort, static_cast<int>(systemError)};
}

// Bytes received and not yet read; nothing when the device cannot say.
std::optional<DWORD> WaitingByteCount(HANDLE device) {
    COMSTAT stat{};
    DWORD errors = 0;
    if (!ClearCommError(device, &errors, &stat)) return std::nullopt;
    return stat.cbInQue;
}

// Ends an overlapped operation that was started: at once when it is done, else when it is.
bool Finish(HANDLE device, OVERLAPPED& overlapped, BOOL started, DWORD& count) {
    if (!started && GetLastError() != ERROR_IO_PENDING) return false;
    return GetOverlappedResult(device, &overlapped, &count, TRUE) != FALSE;
}

DWORD WaitMilliseconds(std::chrono::milliseconds timeout) {
    if (timeout.count() <= 0) return 0;
    return static_cast<DWORD>(std::min<long long>(timeout.count(), INFINITE - 1));
}

}  // namespace

std::string ComPortPath(int comNumber) {
    // This form names COM10 and above as well as COM1..COM9.
    return "\\\\.\\COM" + std::to_string(comNumber);
}

const char* ComPortMappingHelp() {
    return "COMn is a line through a serial device server when the string value COMn of\n"
           "HKEY_CURRENT_USER\\Software\\Norvik\\Kadrix7342 holds its address (ks7342 ports\n"
           "--link COMn ADDRESS). Otherwise COMn is the Windows port of that name.\n";
}

bool ComNamesLinkToDevices() {
    return false;
}

PortOpenResult OpenSerialPort(int comNumber, std::int32_t baud) {
    return OpenSerialDevice(ComPortPath(comNumber), baud);
}

std::string SerialDevicePath(const std::string& text) {
    // COM names past the 32 of the port list: the system's own, up to COM256.
    std::string upper;
    for (const char c : text)
        upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string prefix = upper.rfind("\\\\.\\", 0) == 0 ? upper.substr(4) : upper;
    if (prefix.size() < 4 || prefix.size() > 6 || prefix.rfind("COM", 0) != 0 || prefix[3] == '0')
        return {};
    int number = 0;
    for (std::size_t i = 3; i < prefix.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(prefix[i]))) return {};
        number = number * 10 + (prefix[i] - '0');
    }
    const bool beyondList = number > 32 && number <= 256;
    const bool named = upper.size() != prefix.size() && number >= 1 && number <= 256;
    return beyondList || named ? "\\\\.\\COM" + std::to_string(number) : std::string();
}

const char* SerialDevicePathExample() {
    return "COM33..COM256";
}

PortOpenResult OpenSerialDevice(const std::string& name, std::int32_t baud) {
    auto port = std::make_unique<Win32Port>();
    if (port->Done() == nullptr) return Failure(PortOpenStatus::CannotOpen, GetLastError());
    // No sharing: another program that holds the port keeps it.
    const HANDLE device = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (device == INVALID_HANDLE_VALUE) return Failure(PortOpenStatus::CannotOpen, GetLastError());
    port->TakeDevice(device);

    if (GetFileType(device) != FILE_TYPE_CHAR) {
        return Failure(PortOpenStatus::NotADevice, ERROR_BAD_DEVICE);
    }
    DCB dcb = LineSettings(baud);
    if (!SetupComm(device, 300, 300) || !SetCommState(device, &dcb) || !ApplyLineTimeouts(device) ||
        !RaiseModemLine(device, SETRTS) || !RaiseModemLine(device, SETDTR)) {
        return Failure(PortOpenStatus::SettingsRefused, GetLastError());
    }
    PurgeComm(device, PURGE_RXCLEAR);
    return {PortOpenStatus::Opened, reinterpret_cast<PortHandle>(port.release()), 0};
}

void CloseSerialPort(PortHandle handle) {
    if (handle == InvalidPort) return;
    std::unique_ptr<Win32Port> port(&PortOf(handle));
}

long WriteSerialPort(PortHandle handle, const std::uint8_t* data, std::size_t size) {
    const Win32Port& port = PortOf(handle);
    OVERLAPPED overlapped{};
    overlapped.hEvent = port.Done();
    const auto length = static_cast<DWORD>(std::min<std::size_t>(size, MAXDWORD));
    const BOOL started = WriteFile(port.Device(), data, length, nullptr, &overlapped);
    // The write time-outs (50 ms a byte plus 100 ms) bound the wait for a pending write.
    DWORD written = 0;
    if (!Finish(port.Device(), overlapped, started, written) && written == 0) {
        // A USB adapter pulled out: its handle names a device that no longer exists.
        const DWORD error = GetLastError();
        const bool gone = error == ERROR_DEVICE_REMOVED || error == ERROR_BAD_COMMAND ||
                          error == ERROR_GEN_FAILURE || error == ERROR_FILE_NOT_FOUND;
        return gone ? WriteLineGone : -1;
    }
    return static_cast<long>(written);
}

// The wait is a read of one byte, which the line's own time-outs would end at once (and Wine's
// would not), so it runs without read time-outs and ends by the clock or the abort event instead.
InputWatch BeginInputWatch(PortHandle handle, EventHandle abort) {
    Win32Port& port = PortOf(handle);
    const HANDLE abortEvent = AbortEventOf(abort);
    if (abortEvent != nullptr && WaitForSingleObject(abortEvent, 0) == WAIT_OBJECT_0) {
        return {WaitOutcome::Aborted, InvalidEvent};
    }
    if (port.kept) return {WaitOutcome::Readable, InvalidEvent};
    const std::optional<DWORD> waiting = WaitingByteCount(port.Device());
    if (!waiting) return {WaitOutcome::Failed, InvalidEvent};
    if (*waiting > 0) return {WaitOutcome::Readable, InvalidEvent};
    if (!ApplyWaitTimeouts(port.Device())) return {WaitOutcome::Failed, InvalidEvent};

    PendingRead& pending = port.pending;
    pending = PendingRead{};
    pending.overlapped.hEvent = port.Done();
    const BOOL started = ReadFile(port.Device(), &pending.byte, 1, nullptr, &pending.overlapped);
    if (!started && GetLastError() != ERROR_IO_PENDING) {
        ApplyLineTimeouts(port.Device());
        return {WaitOutcome::Failed, InvalidEvent};
    }
    pending.active = true;
    return {std::nullopt, reinterpret_cast<EventHandle>(port.Done())};
}

WaitOutcome EndInputWatch(PortHandle handle, EventHandle abort) {
    Win32Port& port = PortOf(handle);
    PendingRead& pending = port.pending;
    if (!pending.active) return WaitSerialReadable(handle, std::chrono::milliseconds{0}, abort);
    pending.active = false;
    const bool readDone = WaitForSingleObject(port.Done(), 0) == WAIT_OBJECT_0;
    if (!readDone) CancelIoEx(port.Device(), &pending.overlapped);
    // The record must outlive the read, cancelled or not; a byte it took is kept.
    DWORD read = 0;
    const bool completed =
        GetOverlappedResult(port.Device(), &pending.overlapped, &read, TRUE) != FALSE;
    if (read == 1) port.kept = pending.byte;
    const bool restored = ApplyLineTimeouts(port.Device());

    const HANDLE abortEvent = AbortEventOf(abort);
    if (abortEvent != nullptr && WaitForSingleObject(abortEvent, 0) == WAIT_OBJECT_0) {
        return WaitOutcome::Aborted;
    }
    if (!restored || (readDone && !completed)) return WaitOutcome::Failed;
    return port.kept ? WaitOutcome::Readable : WaitOutcome::TimedOut;
}

WaitOutcome WaitSerialReadable(PortHandle handle, std::chrono::milliseconds timeout,
                               EventHandle abort) {
    const InputWatch watch = BeginInputWatch(handle, abort);
    if (watch.outcome) return *watch.outcome;
    const HANDLE abortEvent = AbortEventOf(abort);
    const HANDLE handles[2] = {abortEvent, reinterpret_cast<HANDLE>(watch.wake)};
    const HANDLE* first = abortEvent != nullptr ? handles : handles + 1;
    const DWORD count = abortEvent != nullptr ? 2 : 1;
    const DWORD woke = WaitForMultipleObjects(count, first, FALSE, WaitMilliseconds(timeout));
    const WaitOutcome outcome = EndInputWatch(handle, abort);
    return woke == WAIT_FAILED ? WaitOutcome::Failed : outcome;
}

// Reads no more than the device holds, so that the read ends at once whatever the time-outs.
long ReadSerialPort(PortHandle handle, std::uint8_t* data, std::size_t capacity) {
    Win32Port& port = PortOf(handle);
    if (capacity == 0) return 0;
    std::size_t taken = 0;
    if (port.kept) {
        data[taken++] = *port.kept;
        port.kept.reset();
    }
    const std::optional<DWORD> waiting = WaitingByteCount(port.Device());
    if (!waiting) return taken > 0 ? static_cast<long>(taken) : -1;
    const auto length = static_cast<DWORD>(std::min<std::size_t>(*waiting, capacity - taken));
    if (length == 0) return static_cast<long>(taken);

    OVERLAPPED overlapped{};
    overlapped.hEvent = port.Done();
    const BOOL started = ReadFile(port.Device(), data + taken, length, nullptr, &overlapped);
    DWORD read = 0;
    if (!Finish(port.Device(), overlapped, started, read)) {
        return taken > 0 ? static_cast<long>(taken) : -1;
    }
    return static_cast<long>(taken + read);
}

}  // namespace ks::os
