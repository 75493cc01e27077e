/*
 * Reads a file whole within a size limit, and replaces one whole through a temporary file beside
 * it. The replacement is written, flushed and closed before it is renamed over the target, so a
 * write that fails leaves the old contents in place. UniqueFile owns each handle, so every early
 * return closes it.
 */
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <utility>

#include "../WholeFile.h"
#include "WideText.h"

namespace ks::os {
namespace {

class UniqueFile {
  public:
    explicit UniqueFile(HANDLE file) : file_(file) {}
    UniqueFile(const UniqueFile&) = delete;
    UniqueFile& operator=(const UniqueFile&) = delete;
    UniqueFile(UniqueFile&& other) noexcept
        : file_(std::exchange(other.file_, INVALID_HANDLE_VALUE)) {}
    UniqueFile& operator=(UniqueFile&&) = delete;
    ~UniqueFile() { Close(); }

    HANDLE Get() const { return file_; }
    bool Valid() const { return file_ != INVALID_HANDLE_VALUE; }
    // Reports a failed close, which the destructor cannot pass on. The handle is marked invalid
    // either way, so a second call does nothing and returns true.
    bool Close() {
        if (!Valid()) return true;
        const bool closed = CloseHandle(file_) != FALSE;
        file_ = INVALID_HANDLE_VALUE;
        return closed;
    }

  private:
    HANDLE file_;
};

bool WriteAll(HANDLE file, std::string_view data) {
    while (!data.empty()) {
        // WriteFile takes its count as a DWORD, so the data goes out in pieces of at most 1 MiB:
        // 2.5 MiB takes writes of 1, 1 and 0.5.
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1 << 20));
        DWORD written = 0;
        if (!WriteFile(file, data.data(), chunk, &written, nullptr)) return false;
        data.remove_prefix(written);
    }
    return true;
}

// A name beside the target that no other writer picks: this process, and a count within it.
UniqueFile CreateTemporaryBeside(const std::wstring& path, std::wstring& tempPath) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 16; ++attempt) {
        tempPath = path + L".tmp." + std::to_wstring(GetCurrentProcessId()) + L"." +
                   std::to_wstring(counter.fetch_add(1));
        // CREATE_NEW refuses a name that exists, so a file left by an earlier process with the
        // same id is not overwritten.
        UniqueFile file(CreateFileW(tempPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
        // Only a taken name is worth another try with the next count; any other error would come
        // back, so the invalid file is returned at once.
        if (file.Valid() || GetLastError() != ERROR_FILE_EXISTS) return file;
    }
    return UniqueFile(INVALID_HANDLE_VALUE);
}

}  // namespace

FileReadResult ReadWholeFile(const std::string& path, std::size_t maxBytes) {
    UniqueFile file(CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) {
        const DWORD error = GetLastError();
        const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        return {missing ? FileReadStatus::Missing : FileReadStatus::Failed, {}};
    }
    LARGE_INTEGER size{};
    // Pipes and devices can be opened by name too, but have no fixed size to hold against the
    // limit.
    if (GetFileType(file.Get()) != FILE_TYPE_DISK || !GetFileSizeEx(file.Get(), &size)) {
        return {FileReadStatus::Failed, {}};
    }
    if (static_cast<unsigned long long>(size.QuadPart) > maxBytes) {
        return {FileReadStatus::TooLarge, {}};
    }
    std::string contents;
    contents.reserve(static_cast<std::size_t>(size.QuadPart));
    char chunk[4096];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(file.Get(), chunk, sizeof chunk, &n, nullptr)) {
            return {FileReadStatus::Failed, {}};
        }
        if (n == 0) break;
        contents.append(chunk, n);
        // The file may have grown since it was measured.
        if (contents.size() > maxBytes) return {FileReadStatus::TooLarge, {}};
    }
    return {FileReadStatus::Read, std::move(contents)};
}

bool ReplaceWholeFile(const std::string& path, std::string_view contents) {
    const std::filesystem::path target(Utf8ToWide(path));
    std::error_code ec;
    // The return value is also false when the folders already exist, so only ec tells of a
    // failure.
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
    if (ec) return false;

    std::wstring tempPath;
    UniqueFile file = CreateTemporaryBeside(target.wstring(), tempPath);
    if (!file.Valid()) return false;
    bool written = WriteAll(file.Get(), contents) && FlushFileBuffers(file.Get());
    // Close stands first so that it runs even after a failed write: the file was opened without
    // sharing, and neither the move nor the delete below would work while it is open.
    written = file.Close() && written;
    if (!written || !MoveFileExW(tempPath.c_str(), target.c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(tempPath.c_str());
        return false;
    }
    return true;
}

}  // namespace ks::os
