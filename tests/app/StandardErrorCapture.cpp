#include "StandardErrorCapture.h"

// The C runtime's descriptor calls: POSIX on Linux, the same names from io.h with mingw-w64.
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace ks::test {

StandardErrorCapture::StandardErrorCapture() : file_(std::tmpfile()), saved_(dup(2)) {
    std::fflush(stderr);
    if (file_ != nullptr) dup2(fileno(file_), 2);
}

StandardErrorCapture::~StandardErrorCapture() {
    Stop();
    if (file_ != nullptr) std::fclose(file_);
}

std::string StandardErrorCapture::Stop() {
    if (saved_ >= 0) {
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
    }
    std::string text;
    if (file_ == nullptr) return text;
    std::rewind(file_);
    char chunk[4096];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, file_)) > 0) text.append(chunk, n);
    return text;
}

}  // namespace ks::test
