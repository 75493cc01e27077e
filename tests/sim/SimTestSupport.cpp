/*
 * Supplies the simulator tests with ready-made options, a computer clock they can set by hand, and
 * the master's end of the serial line. The line object opens the terminal raw and non-blocking,
 * and leaves all waiting to poll, so that reads and writes keep their time limits. Exchange is
 * simply a Write followed by a Read.
 */
#include "SimTestSupport.h"
#include "LocalNow.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "Pty.h"
#include "modbus/ModbusCrc.h"

namespace ks::sim::test {

ServerOptions Unpaced(std::FILE* log) {
    ServerOptions options;
    options.pacing = false;
    options.log = log;
    return options;
}

// Leaves pacing at its default, which the timing tests build on.
ServerOptions PacedAt(std::int32_t baud) {
    ServerOptions options;
    options.baud = baud;
    return options;
}

InstrumentOptions Aged(double driftPpm, std::uint16_t correctionRegister, double ageDays) {
    InstrumentOptions options;
    options.driftPpm = driftPpm;
    options.correctionRegister = correctionRegister;
    options.ageDays = ageDays;
    return options;
}

InstrumentOptions AtAddress(std::uint8_t address) {
    InstrumentOptions options;
    options.address = address;
    return options;
}

FixedNow::FixedNow(TDateTime start) : now_(start) {
    // The source holds a pointer to this object, so the destructor takes it out again.
    ks::test::SetLocalNowSource([this] { return now_.load(); });
}

FixedNow::~FixedNow() {
    ks::test::SetLocalNowSource({});
}

MasterLine::MasterLine(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return;
    termios tio{};
    tcgetattr(fd_, &tio);
    // Raw mode stops echo and the special handling of bytes such as 0x03 or 0x0D, which are plain
    // data in a frame.
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD | CSTOPB;
    tcsetattr(fd_, TCSANOW, &tio);
    // Discards input left over from an earlier opening of the same terminal.
    tcflush(fd_, TCIFLUSH);
}

MasterLine::~MasterLine() {
    if (fd_ >= 0) ::close(fd_);
}

void MasterLine::Write(const std::vector<std::uint8_t>& bytes) const {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        // Only a full line is worth waiting for; a line whose other end is gone is not.
        if (n < 0 && errno != EAGAIN && errno != EINTR) throw std::runtime_error("line write");
        pollfd pfd{fd_, POLLOUT, 0};
        if (::poll(&pfd, 1, 1000) <= 0 || (pfd.revents & POLLOUT) == 0) {
            throw std::runtime_error("line write");
        }
    }
}

// Returns what has come by the deadline, possibly fewer bytes than asked for, or more, since a
// read takes up to 512 at once.
MasterLine::Arrival MasterLine::Read(std::size_t count, std::chrono::milliseconds timeout) const {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto deadline = start + timeout;
    Arrival arrival;
    while (arrival.bytes.size() < count) {
        // Rounded up: with 0.4 ms left, rounding down would give 0 and end the wait early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        pollfd pfd{fd_, POLLIN, 0};
        if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
        std::uint8_t buffer[512];
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;  // the line is gone
        if (n < 0) continue;
        arrival.bytes.insert(arrival.bytes.end(), buffer, buffer + n);
        // One entry per successful read, measured from the start of this call.
        arrival.pieces.push_back(Clock::now() - start);
    }
    return arrival;
}

std::vector<std::uint8_t> MasterLine::Exchange(const std::vector<std::uint8_t>& request,
                                               std::size_t replyLength,
                                               std::chrono::milliseconds timeout) const {
    Write(request);
    return Read(replyLength, timeout).bytes;
}

}  // namespace ks::sim::test
