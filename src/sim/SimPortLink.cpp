/*
 * Manages the COMn symbolic links that lead programs to the simulator's pseudo-terminal, and the
 * lock files that show a link is in use. Both making and removing a link first look at what stands
 * at the path, so that entries of other kinds or with other targets survive.
 */
#include "SimPortLink.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "platform/ConfigPaths.h"
#include "platform/LockFile.h"

namespace ks::sim {
namespace fs = std::filesystem;

namespace {

bool PointsAtPseudoTerminal(const fs::path& link) {
    std::error_code error;
    const fs::path target = fs::read_symlink(link, error);
    return !error && target.string().starts_with("/dev/pts/");
}

}  // namespace

std::string PortLinkPath(int comNumber) {
    const std::string folder = os::PortsFolder();
    if (comNumber < 1 || comNumber > 32 || folder.empty()) return {};
    return (fs::path(folder) / ("COM" + std::to_string(comNumber))).string();
}

LinkResult MakePortLink(const std::string& linkPath, const std::string& target) {
    const fs::path link(linkPath);
    std::error_code error;
    fs::create_directories(link.parent_path(), error);
    if (error) return LinkResult::Failed;

    // symlink_status looks at the link itself: a link whose terminal is gone still counts as
    // existing and is replaced, where following it would report nothing there.
    const fs::file_status existing = fs::symlink_status(link, error);
    if (fs::exists(existing)) {
        if (!fs::is_symlink(existing) || !PointsAtPseudoTerminal(link)) {
            return LinkResult::RefusedNotPty;
        }
        if (!fs::remove(link, error) || error) return LinkResult::Failed;
    }
    fs::create_symlink(target, link, error);
    return error ? LinkResult::Failed : LinkResult::Linked;
}

void RemovePortLink(const std::string& linkPath, const std::string& target) {
    std::error_code error;
    const fs::path link(linkPath);
    if (!fs::is_symlink(fs::symlink_status(link, error))) return;
    if (fs::read_symlink(link, error) != fs::path(target) || error) return;
    fs::remove(link, error);
}

int HoldLinkLock(const std::string& linkPath) {
    const std::string path = os::LinkLockPath(linkPath);
    // O_CLOEXEC keeps a program started later from inheriting the descriptor, which would hold the
    // lock beyond this process. O_NOFOLLOW makes the open fail on a symbolic link.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void DropLinkLock(const std::string& linkPath, int fd) {
    // Without a descriptor the lock was never taken, and the file may belong to another process.
    if (fd < 0) return;
    ::unlink(os::LinkLockPath(linkPath).c_str());
    ::close(fd);
}

}  // namespace ks::sim
