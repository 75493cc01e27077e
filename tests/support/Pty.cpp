/*
 * Opens a pseudo-terminal pair for a test that plays the far end of a serial line, and counts the
 * process's open descriptors. The constructor readies both sides, LinkAs can then give the slave a
 * COM name, and Write, WriteReply and Read move bytes through the master. HangUp closes the
 * master, so the calls that move bytes belong before it.
 */
#include "Pty.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <thread>

#include "line/WireTime.h"
#include "platform/ConfigPaths.h"

namespace ks::test {

PtyMaster::PtyMaster() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        throw std::runtime_error("no pseudo-terminal");
    }
    char name[128];
    if (ptsname_r(master_, name, sizeof name) != 0) throw std::runtime_error("ptsname");
    slavePath_ = name;
    // While this descriptor is open, reads of the master don't fail with EIO when the program
    // closes its own side.
    slaveKeeper_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    // Raw mode keeps the terminal from echoing bytes, turning CR into NL or taking 03 as Ctrl-C,
    // each of which would spoil a binary frame.
    tcgetattr(master_, &tio);
    cfmakeraw(&tio);
    tcsetattr(master_, TCSANOW, &tio);
    tcgetattr(slaveKeeper_, &tio);
    cfmakeraw(&tio);
    tcsetattr(slaveKeeper_, TCSANOW, &tio);
}

PtyMaster::~PtyMaster() {
    if (!link_.empty()) std::filesystem::remove(link_);
    if (slaveKeeper_ >= 0) ::close(slaveKeeper_);
    if (master_ >= 0) ::close(master_);
}

void PtyMaster::LinkAs(int comNumber) {
    const std::filesystem::path folder = os::PortsFolder();
    std::filesystem::create_directories(folder);
    link_ = (folder / ("COM" + std::to_string(comNumber))).string();
    // create_symlink fails on a name that exists, so a link left by an earlier run goes first.
    std::filesystem::remove(link_);
    std::filesystem::create_symlink(slavePath_, link_);
}

void PtyMaster::HangUp() {
    if (master_ >= 0) ::close(master_);
    // With -1 the destructor doesn't close a descriptor number that may belong to something else
    // by then.
    master_ = -1;
}

void PtyMaster::Write(const std::vector<std::uint8_t>& bytes) const {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A write may take just part of the bytes; the next pass goes on from `done`.
        const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n <= 0) throw std::runtime_error("pty write");
        done += static_cast<std::size_t>(n);
    }
}

void PtyMaster::WriteReply(std::size_t heard, const std::vector<std::uint8_t>& reply,
                           std::int32_t baud) const {
    // For 8 bytes heard and a reply of 11, this sleeps for the WireTime of 19 bytes.
    std::this_thread::sleep_for(WireTime(static_cast<int>(heard + reply.size()), baud));
    Write(reply);
}

std::vector<std::uint8_t> PtyMaster::Read(std::size_t count,
                                          std::chrono::milliseconds timeout) const {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    std::vector<std::uint8_t> out;
    while (out.size() < count) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        pollfd pfd{master_, POLLIN, 0};
        // A poll that times out or is interrupted goes back to the checks of count and deadline.
        if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
        std::uint8_t buf[512];
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0) break;
        // A read takes up to 512 bytes at once, so the result can be longer than `count`; after a
        // timeout or a failed read it is shorter.
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

int OpenDescriptorCount() {
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return -1;
    while (dirent* entry = readdir(dir)) {
        // Skips the entries "." and "..".
        if (entry->d_name[0] != '.') ++count;
    }
    closedir(dir);
    return count - 1;  // the directory stream's own descriptor
}

}  // namespace ks::test
