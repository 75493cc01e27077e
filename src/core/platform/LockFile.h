#pragma once

#include <string>

namespace ks::os {

// The lock file that a program holds beside a link of its own while it lives: the simulated
// instrument beside its COMn link to a pseudo-terminal. True when the file is there and nobody
// holds its lock: the program ended without removing its link (it was killed), and the terminal
// the link names may since have gone to a stranger. False when there is no such file.
bool LockFileAbandoned(const std::string& path);

// The lock file that goes with the link at `linkPath`.
inline std::string LinkLockPath(const std::string& linkPath) {
    return linkPath + ".lock";
}

}  // namespace ks::os
