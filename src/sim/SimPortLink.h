#pragma once

#include <string>

namespace ks::sim {

enum class LinkResult { Linked, BadComNumber, RefusedNotPty, NoPortsFolder, Failed };

// Makes `linkPath` a symbolic link to `target`, creating its folders. An entry already there is
// replaced only when it is a link to a pseudo-terminal (/dev/pts/...): a link to a real device,
// a regular file or a folder is left alone and refused.
LinkResult MakePortLink(const std::string& linkPath, const std::string& target);

// Removes `linkPath` when it is still a link to `target`; somebody else's entry stays.
void RemovePortLink(const std::string& linkPath, const std::string& target);

// Takes the lock file beside `linkPath` (os::LinkLockPath) and holds it while the simulator
// serves, so that a tool can tell its link from one a killed simulator left behind: the system
// lets go of the lock with the process, however it ends. The descriptor, or -1.
int HoldLinkLock(const std::string& linkPath);
// Removes the lock file and lets go of its lock.
void DropLinkLock(const std::string& linkPath, int fd);

// The ports-folder entry for COMn; empty unless n is 1..32.
std::string PortLinkPath(int comNumber);

}  // namespace ks::sim
