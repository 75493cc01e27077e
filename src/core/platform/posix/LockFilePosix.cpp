#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "../LockFile.h"

namespace ks::os {

bool LockFileAbandoned(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    // Taken at once only when its holder is gone; given back at once.
    const bool abandoned = ::flock(fd, LOCK_SH | LOCK_NB) == 0;
    ::close(fd);
    return abandoned;
}

}  // namespace ks::os
