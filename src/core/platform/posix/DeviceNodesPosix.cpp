/*
 * Reports what a device path leads to and whether the user's groups let it be opened, sorts errno
 * values into reasons, lists serial adapters and places symbolic links. InspectDeviceNode looks at
 * the path first as a link and then through it, and ReadGroup compares the owning group with both
 * the running process and the account database.
 */
#include <errno.h>
#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "../DeviceNodes.h"

namespace ks::os {
namespace {

namespace fs = std::filesystem;

bool ListsUser(const group& g, const char* user) {
    if (user == nullptr || g.gr_mem == nullptr) return false;
    for (char** member = g.gr_mem; *member != nullptr; ++member) {
        if (std::strcmp(*member, user) == 0) return true;
    }
    return false;
}

bool SessionHasGroup(gid_t gid) {
    if (getegid() == gid) return true;
    // A size of 0 only asks for the count; the second call fills the list, which is then cut to
    // what was really returned.
    const int count = getgroups(0, nullptr);
    if (count <= 0) return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = getgroups(count, groups.data());
    if (got < 0) return false;
    groups.resize(static_cast<std::size_t>(got));
    return std::find(groups.begin(), groups.end(), gid) != groups.end();
}

void ReadGroup(gid_t gid, DeviceNode& node) {
    // This is what the kernel grants the running process, while userInGroup also follows the
    // database. They differ when a user was added to the group but has not logged in again since.
    node.sessionHasGroup = SessionHasGroup(gid);
    const group* g = getgrgid(gid);
    node.group = g != nullptr ? g->gr_name : std::to_string(gid);
    const passwd* user = getpwuid(geteuid());
    // The primary group stands in the passwd entry and is often absent from the group's member
    // list, so it is compared by itself.
    if (user != nullptr && user->pw_gid == gid) {
        node.userInGroup = true;
    } else if (g != nullptr) {
        node.userInGroup = ListsUser(*g, user != nullptr ? user->pw_name : nullptr);
    }
    // Whatever the database says, a session that runs with the group is in it.
    node.userInGroup = node.userInGroup || node.sessionHasGroup;
}

// Every entry of `folder` whose name begins with `prefix`, in name order.
std::vector<std::string> Entries(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> found;
    std::error_code error;
    // With the error_code forms a missing folder gives an empty list instead of an exception.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(prefix, 0) == 0) found.push_back(it->path().string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace

std::string SystemErrorText(int systemError) {
    return std::strerror(systemError);
}

SystemReason ClassifySystemError(int systemError) {
    switch (systemError) {
        case EACCES:
        case EPERM:
            return SystemReason::AccessDenied;
        case ENOENT:
        case ENXIO:
        case ENODEV:
            return SystemReason::NoSuchDevice;
        case EBUSY:  // also what a refused lock on the port reports
            return SystemReason::InUse;
        case ENOTTY:
            return SystemReason::NotATerminal;
        case ESTALE:  // what an opening of a link its simulator left behind reports
            return SystemReason::StaleLink;
        default:
            return SystemReason::Other;
    }
}

DeviceNode InspectDeviceNode(const std::string& path) {
    DeviceNode node;
    struct stat st {};
    // lstat sees the link itself and the stat below follows it, so a dangling link ends with
    // isLink and its target set but exists false.
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        node.isLink = true;
        char target[PATH_MAX];
        // readlink adds no terminating null, so the text is taken by the length it returns.
        const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
        if (n >= 0) node.linkTarget.assign(target, static_cast<std::size_t>(n));
    }
    if (stat(path.c_str(), &st) != 0) return node;
    node.exists = true;
    if (char* resolved = realpath(path.c_str(), nullptr)) {
        node.device = resolved;
        free(resolved);
    }
    node.isCharacterDevice = S_ISCHR(st.st_mode);
    node.mayOpen = access(path.c_str(), R_OK | W_OK) == 0;
    ReadGroup(st.st_gid, node);
    return node;
}

std::string StableSerialNamesFolder() {
    return "/dev/serial/by-id/";
}

std::vector<std::string> SerialDevicesPresent() {
    // The by-id names come first. They are links, so the same adapter can appear again under its
    // ttyUSB or ttyACM name.
    std::vector<std::string> present = Entries(StableSerialNamesFolder(), "");
    for (const char* prefix : {"ttyUSB", "ttyACM"}) {
        const std::vector<std::string> numbered = Entries("/dev", prefix);
        present.insert(present.end(), numbered.begin(), numbered.end());
    }
    return present;
}

std::string AbsolutePath(const std::string& path) {
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    // Dots are folded in the text alone, without following links, so a link keeps its own name.
    return error ? path : absolute.lexically_normal().string();
}

int PlaceSymbolicLink(const std::string& linkPath, const std::string& target) {
    const fs::path link(linkPath);
    std::error_code error;
    fs::create_directories(link.parent_path(), error);
    if (error) return error.value();
    // Made beside it and renamed over it, so that the entry is never missing meanwhile.
    const std::string temporary = linkPath + ".new-" + std::to_string(getpid());
    // A leftover of the same name would make symlink fail with EEXIST.
    unlink(temporary.c_str());
    if (symlink(target.c_str(), temporary.c_str()) != 0) return errno;
    if (rename(temporary.c_str(), linkPath.c_str()) != 0) {
        // Saved first, because unlink may change errno.
        const int reason = errno;
        unlink(temporary.c_str());
        return reason;
    }
    return 0;
}

}  // namespace ks::os
