#include "../LockFile.h"

namespace ks::os {

// Windows names its ports itself: no link of a simulator stands for one here.
bool LockFileAbandoned(const std::string&) {
    return false;
}

}  // namespace ks::os
