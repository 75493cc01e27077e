#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ks::os {

enum class FileReadStatus {
    Read,      // contents holds the whole file
    Missing,   // no file there (nor the folder it would be in)
    Failed,    // something is there but cannot be read as a file
    TooLarge,  // a file longer than the caller takes; contents stays empty
};

struct FileReadResult {
    FileReadStatus status;
    std::string contents;
};

// Reads no more than maxBytes, so that a file of any size costs no more than that.
FileReadResult ReadWholeFile(const std::string& path, std::size_t maxBytes);

// Writes the contents to a temporary file beside path, flushes it to the disk and renames it over
// path, creating the folders it needs first. Whatever happens, path holds either its old contents
// or the new ones, never a part; a replaced file keeps its permissions. False when it could not.
bool ReplaceWholeFile(const std::string& path, std::string_view contents);

}  // namespace ks::os
