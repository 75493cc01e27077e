#include <sys/eventfd.h>
#include <unistd.h>

#include "../IoEvent.h"

namespace ks::os {

EventHandle CreateIoEvent() {
    const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return fd < 0 ? InvalidEvent : fd;
}

void CloseIoEvent(EventHandle handle) {
    if (handle != InvalidEvent) ::close(static_cast<int>(handle));
}

}  // namespace ks::os
