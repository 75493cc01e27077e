/*
 * Wraps an eventfd as an event that stays raised until it is reset. A signal adds to the counter,
 * which makes the descriptor readable to poll, and one read takes the counter back to zero however
 * many signals came before.
 */
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include "../IoEvent.h"

namespace ks::os {

EventHandle CreateIoEvent() {
    const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return fd < 0 ? InvalidEvent : fd;
}

void CloseIoEvent(EventHandle handle) {
    if (handle != InvalidEvent) ::close(static_cast<int>(handle));
}

void SignalIoEvent(EventHandle handle) {
    if (handle == InvalidEvent) return;
    const std::uint64_t one = 1;
    // A full counter is raised already, which is all a signal needs.
    [[maybe_unused]] const ssize_t n = ::write(static_cast<int>(handle), &one, sizeof one);
}

void ResetIoEvent(EventHandle handle) {
    if (handle == InvalidEvent) return;
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(static_cast<int>(handle), &count, sizeof count);
}

}  // namespace ks::os
