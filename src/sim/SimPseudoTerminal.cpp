/*
 * Opens a pseudo-terminal pair, puts it in raw mode at the wanted speed and reports the speed set
 * on it later. Open closes whatever was open before, and on a failed step closes what it had
 * opened, so it may be called again.
 */
#include "SimPseudoTerminal.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace ks::sim {
namespace {

struct SpeedName {
    std::int32_t baud;
    speed_t speed;
};
constexpr SpeedName Speeds[] = {{2400, B2400},   {4800, B4800},   {9600, B9600},    {19200, B19200},
                                {38400, B38400}, {57600, B57600}, {115200, B115200}};

speed_t SpeedOf(std::int32_t baud) {
    for (const SpeedName& name : Speeds) {
        if (name.baud == baud) return name.speed;
    }
    // A speed missing from the table is set as 9600.
    return B9600;
}

bool MakeRaw(int fd, std::int32_t baud) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) return false;
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    // With both at zero a read returns at once with what is there, even if that is nothing.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, SpeedOf(baud));
    cfsetospeed(&tio, SpeedOf(baud));
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}

}  // namespace

std::optional<std::int32_t> PseudoTerminal::LineSpeed() const {
    termios tio{};
    if (master_ < 0 || tcgetattr(master_, &tio) != 0) return std::nullopt;
    // The input speed stands for both directions.
    const speed_t speed = cfgetispeed(&tio);
    for (const SpeedName& name : Speeds) {
        if (name.speed == speed) return name.baud;
    }
    return std::nullopt;
}

PseudoTerminal::~PseudoTerminal() {
    Close();
}

bool PseudoTerminal::Open(std::int32_t baud) {
    Close();
    // O_NOCTTY keeps the terminal from becoming the process's controlling terminal. O_NONBLOCK
    // lets a full or empty line show as EAGAIN instead of blocking the caller.
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (master_ < 0) return false;
    char name[128];
    if (grantpt(master_) != 0 || unlockpt(master_) != 0 ||
        ptsname_r(master_, name, sizeof name) != 0) {
        Close();
        return false;
    }
    slavePath_ = name;
    // Settings are made through this descriptor before any other program opens the slave.
    slaveKeeper_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (slaveKeeper_ < 0 || !MakeRaw(slaveKeeper_, baud)) {
        Close();
        return false;
    }
    MakeRaw(master_, baud);
    return true;
}

void PseudoTerminal::Close() {
    if (slaveKeeper_ >= 0) ::close(slaveKeeper_);
    if (master_ >= 0) ::close(master_);
    slaveKeeper_ = -1;
    master_ = -1;
    slavePath_.clear();
}

}  // namespace ks::sim
