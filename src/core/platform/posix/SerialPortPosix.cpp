/*
 * Opens, configures, reads, writes and waits on a serial line. A COM number becomes a path, and
 * opening then takes fixed steps: abandoned link, open, device type, lock, exclusive claim, line
 * settings, modem lines. A step that fails after the open closes the descriptor again. The
 * descriptor is non-blocking, so reads and writes return at once and poll does the waiting, which
 * an event can cut short for input.
 */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "../ConfigPaths.h"
#include "../LockFile.h"
#include "../SerialPort.h"

namespace ks::os {
namespace {

int Fd(PortHandle handle) {
    return static_cast<int>(handle);
}

// A rate outside this list is refused, not rounded to a near one.
bool SpeedFor(std::int32_t baud, speed_t& speed) {
    switch (baud) {
        case 2400:
            speed = B2400;
            return true;
        case 4800:
            speed = B4800;
            return true;
        case 9600:
            speed = B9600;
            return true;
        case 19200:
            speed = B19200;
            return true;
        case 38400:
            speed = B38400;
            return true;
        case 57600:
            speed = B57600;
            return true;
        case 115200:
            speed = B115200;
            return true;
        default:
            return false;
    }
}

bool ApplyLineSettings(int fd, std::int32_t baud) {
    speed_t speed{};
    if (!SpeedFor(baud, speed)) return false;
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) return false;
    cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CRTSCTS);
    // With parity cleared above, this gives 8 data bits and two stop bits. CLOCAL makes the line
    // ignore carrier detect, so a cable without that signal works.
    tio.c_cflag |= CS8 | CSTOPB | CREAD | CLOCAL;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
    // With both at zero a read returns at once, with 0 bytes when nothing has come.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (cfsetispeed(&tio, speed) != 0 || cfsetospeed(&tio, speed) != 0) return false;
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}

bool RaiseModemLine(int fd, int line) {
    if (ioctl(fd, TIOCMBIS, &line) == 0) return true;
    // A device without modem lines (a pseudo-terminal) has nothing to raise.
    return errno == ENOTTY || errno == EINVAL;
}

// The error is passed by value, so an errno given here survives the close.
PortOpenResult Fail(int fd, PortOpenStatus status, int systemError) {
    ::close(fd);
    return {status, InvalidPort, systemError};
}

}  // namespace

std::string ComPortPath(int comNumber) {
    const std::string name = "COM" + std::to_string(comNumber);
    const std::string folder = PortsFolder();
    const std::string link = folder + "/" + name;
    struct stat st {};
    // lstat accepts a dangling link too: the open then fails on that entry instead of quietly
    // going to a different port under /dev/ttyS.
    if (!folder.empty() && lstat(link.c_str(), &st) == 0) return link;
    // COM numbers start at 1 and ttyS at 0, so COM3 gives /dev/ttyS2.
    return "/dev/ttyS" + std::to_string(comNumber - 1);
}

const char* ComPortMappingHelp() {
    return "COMn opens $XDG_CONFIG_HOME/Norvik/Kadrix7342/ports/COMn when that entry exists,\n"
           "else /dev/ttyS<n-1>.\n";
}

bool ComNamesLinkToDevices() {
    return true;
}

PortOpenResult OpenSerialPort(int comNumber, std::int32_t baud) {
    return OpenSerialDevice(ComPortPath(comNumber), baud);
}

std::string SerialDevicePath(const std::string& text) {
    // Only an absolute path passes; an empty result says that the text names no device.
    return !text.empty() && text.front() == '/' ? text : std::string();
}

const char* SerialDevicePathExample() {
    return "/dev/ttyUSB0";
}

PortOpenResult OpenSerialDevice(const std::string& path, std::int32_t baud) {
    // A killed simulator leaves its link to a pseudo-terminal that the system may have given to
    // another program since: never write into it.
    if (LockFileAbandoned(LinkLockPath(path)))
        return {PortOpenStatus::CannotOpen, InvalidPort, ESTALE};
    // O_NOCTTY keeps the port from becoming the program's controlling terminal, and O_NONBLOCK
    // keeps the open from waiting for a carrier.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {PortOpenStatus::CannotOpen, InvalidPort, errno};

    struct stat st {};
    // Asks about the descriptor and not the path, so the answer holds for what was really opened
    // even if the link has changed since.
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
        return Fail(fd, PortOpenStatus::NotADevice, ENOTTY);
    }
    // No sharing: another program that holds the port keeps it.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) return Fail(fd, PortOpenStatus::CannotOpen, EBUSY);
    if (isatty(fd) == 0) return Fail(fd, PortOpenStatus::SettingsRefused, errno);
    // The lock above stops only programs that also ask for it; this makes the system refuse
    // ordinary later opens as well.
    if (ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY) {
        return Fail(fd, PortOpenStatus::SettingsRefused, errno);
    }
    if (!ApplyLineSettings(fd, baud)) return Fail(fd, PortOpenStatus::SettingsRefused, errno);
    if (!RaiseModemLine(fd, TIOCM_RTS) || !RaiseModemLine(fd, TIOCM_DTR)) {
        return Fail(fd, PortOpenStatus::SettingsRefused, errno);
    }
    // Input that arrived before the settings took effect is dropped, so the first read does not
    // start with bytes taken at another speed.
    tcflush(fd, TCIFLUSH);
    return {PortOpenStatus::Opened, fd};
}

void CloseSerialPort(PortHandle handle) {
    if (handle == InvalidPort) return;
    // Another opener of a pseudo-terminal must not inherit our exclusive claim.
    ioctl(Fd(handle), TIOCNXCL);
    ::close(Fd(handle));
}

long WriteSerialPort(PortHandle handle, const std::uint8_t* data, std::size_t size) {
    using Clock = std::chrono::steady_clock;
    // 10 bytes get 50 * 10 + 100 = 600 ms. At 2400 baud a byte of 11 bits, start and stop bits
    // included, takes about 4.6 ms, so the limit is reached only when the line stalls.
    const auto deadline =
        Clock::now() + std::chrono::milliseconds(50 * static_cast<long long>(size) + 100);
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(Fd(handle), data + written, size - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            // The device has gone (an adapter pulled out, the far end of a pseudo-terminal
            // closed): no later write can succeed either.
            if (errno == EIO || errno == ENXIO || errno == ENODEV || errno == EPIPE) {
                return WriteLineGone;
            }
            // Bytes already accepted are reported as a short count; -1 means that none were.
            return written == 0 ? -1 : static_cast<long>(written);
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // The time left is rounded down, so less than a millisecond counts as none. The caller
        // then gets a short count.
        if (left.count() <= 0) break;
        pollfd pfd{Fd(handle), POLLOUT, 0};
        if (::poll(&pfd, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
        // A hang-up reported together with POLLOUT goes round for another write, whose errno then
        // decides.
        if ((pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 && (pfd.revents & POLLOUT) == 0) {
            return WriteLineGone;
        }
    }
    return static_cast<long>(written);
}

WaitOutcome WaitSerialReadable(PortHandle handle, std::chrono::milliseconds timeout,
                               EventHandle abort) {
    pollfd fds[2] = {{Fd(handle), POLLIN, 0}, {static_cast<int>(abort), POLLIN, 0}};
    // Without an event only the first entry is handed to poll.
    const nfds_t count = abort == InvalidEvent ? 1 : 2;
    const int ready =
        ::poll(fds, count, timeout.count() < 0 ? 0 : static_cast<int>(timeout.count()));
    // An interrupted wait is no fault of the line; it reads as TimedOut, possibly before the
    // timeout is up.
    if (ready < 0) return errno == EINTR ? WaitOutcome::TimedOut : WaitOutcome::Failed;
    if (ready == 0) return WaitOutcome::TimedOut;
    // Looked at before the port, so an abort wins over input that arrived with it.
    if (count == 2 && (fds[1].revents & POLLIN) != 0) return WaitOutcome::Aborted;
    const pollfd& pfd = fds[0];
    // A line that has hung up (an adapter pulled out, the far end of a pseudo-terminal gone)
    // reads as empty for ever: taking it for input would spin until the deadline.
    if ((pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return WaitOutcome::Failed;
    return WaitOutcome::Readable;
}

// The descriptor itself turns readable, so nothing needs starting or cancelling.
InputWatch BeginInputWatch(PortHandle handle, EventHandle abort) {
    const WaitOutcome now = WaitSerialReadable(handle, std::chrono::milliseconds{0}, abort);
    // An outcome already known is returned with no handle to wait on; an empty outcome below means
    // that the caller has to wait on the handle given.
    if (now != WaitOutcome::TimedOut) return {now, InvalidEvent};
    return {std::nullopt, handle};
}

WaitOutcome EndInputWatch(PortHandle handle, EventHandle abort) {
    // Looks again without waiting, so the result tells the state now: TimedOut when there is
    // neither input, abort nor failure.
    return WaitSerialReadable(handle, std::chrono::milliseconds{0}, abort);
}

long ReadSerialPort(PortHandle handle, std::uint8_t* data, std::size_t capacity) {
    const ssize_t n = ::read(Fd(handle), data, capacity);
    if (n >= 0) return static_cast<long>(n);
    // 0 means nothing to read just now and -1 a real error.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
    return -1;
}

}  // namespace ks::os
