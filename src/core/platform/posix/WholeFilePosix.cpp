/*
 * Reads a whole file within a size limit, and replaces one so that a failure before the rename
 * leaves the old contents in place. A replacement goes in a fixed order: make the folder, write a
 * temporary file beside the target, copy the old mode, flush, close, rename over the target, then
 * flush the folder. Descriptors are held by an owner that closes them on each way out.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "../WholeFile.h"

namespace ks::os {
namespace {

class UniqueFd {
  public:
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&&) = delete;
    ~UniqueFd() { Close(); }

    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }

    // A close can report the failure of a delayed write, so callers that wrote check it.
    bool Close() {
        if (fd_ < 0) return true;
        const int rc = ::close(fd_);
        // Marks it closed, so the destructor cannot close a number the system may have given out
        // again.
        fd_ = -1;
        return rc == 0;
    }

  private:
    int fd_;
};

// A write may take only part of the data: of 10 bytes with 4 taken, the next turn offers the other
// 6. A signal before any byte is taken just repeats the turn.
bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// "a/b" gives "a", "/b" gives "/" and a bare "b" gives ".".
std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A name beside the target that no other writer picks: this process, and a count within it.
UniqueFd CreateTemporaryBeside(const std::string& path, std::string& tempPath) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 16; ++attempt) {
        tempPath = path + ".tmp." + std::to_string(::getpid()) + "." +
                   std::to_string(counter.fetch_add(1));
        UniqueFd fd(::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        // Only a name already taken is worth another try with the next count; other errors end the
        // search.
        if (fd.Valid() || errno != EEXIST) return fd;
    }
    return UniqueFd(-1);
}

void SyncFolder(const std::string& folder) {
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Valid()) ::fsync(dir.Get());
}

}  // namespace

FileReadResult ReadWholeFile(const std::string& path, std::size_t maxBytes) {
    // Non-blocking, so that a pipe put where the file belongs cannot hold the program up.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.Valid()) {
        const bool missing = errno == ENOENT || errno == ENOTDIR;
        return {missing ? FileReadStatus::Missing : FileReadStatus::Failed, {}};
    }
    struct stat info {};
    // Checked on the open descriptor, so the file measured is the file read.
    if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return {FileReadStatus::Failed, {}};
    }
    if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) return {FileReadStatus::TooLarge, {}};
    std::string contents;
    contents.reserve(static_cast<std::size_t>(info.st_size));
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return {FileReadStatus::Failed, {}};
        }
        if (n == 0) break;
        contents.append(chunk, static_cast<std::size_t>(n));
        // The file may have grown since it was measured.
        if (contents.size() > maxBytes) return {FileReadStatus::TooLarge, {}};
    }
    return {FileReadStatus::Read, std::move(contents)};
}

bool ReplaceWholeFile(const std::string& path, std::string_view contents) {
    const std::string folder = FolderOf(path);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return false;

    std::string tempPath;
    UniqueFd fd = CreateTemporaryBeside(path, tempPath);
    if (!fd.Valid()) return false;

    struct stat old {};
    bool written = true;
    // The rename puts a new file in the old one's place, so the old permission bits are carried
    // over first; with no old file, the mode from the creation stays.
    if (::stat(path.c_str(), &old) == 0) written = ::fchmod(fd.Get(), old.st_mode & 07777) == 0;
    written = written && WriteAll(fd.Get(), contents) && ::fsync(fd.Get()) == 0;
    // Close stands first so that it runs even after a failed write.
    written = fd.Close() && written;
    if (!written || ::rename(tempPath.c_str(), path.c_str()) != 0) {
        ::unlink(tempPath.c_str());
        return false;
    }
    SyncFolder(folder);
    return true;
}

}  // namespace ks::os
