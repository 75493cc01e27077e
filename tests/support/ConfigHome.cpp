/*
 * Swaps a variable of the whole process, so objects whose lives overlap must end in the reverse
 * order of their making for the first value to come back.
 */
#include "ConfigHome.h"

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

namespace ks::test {

ScopedConfigHome::ScopedConfigHome() {
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) {
        previous_ = old;
        // Kept apart from the text, so that a variable set to nothing comes back as set and not as
        // missing.
        hadPrevious_ = true;
    }
    std::string pattern =
        (std::filesystem::temp_directory_path() / "ks7342-test-home-XXXXXX").string();
    // mkdtemp writes the folder's real name over the X's, which is why it needs the string's own
    // buffer.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = pattern;
    setenv("XDG_CONFIG_HOME", path_.c_str(), 1);
}

ScopedConfigHome::~ScopedConfigHome() {
    if (hadPrevious_) {
        setenv("XDG_CONFIG_HOME", previous_.c_str(), 1);
    } else {
        unsetenv("XDG_CONFIG_HOME");
    }
    std::error_code ignored;
    // The overload with an error code reports a failed removal there instead of throwing out of
    // the destructor.
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace ks::test
