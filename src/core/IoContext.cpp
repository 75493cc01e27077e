/*
 * Gives the link's overlapped record a fresh event for one scope, and takes it out of the record
 * before closing it.
 */
#include "IoContext.h"

namespace ks {

IoContextScope::IoContextScope(Link& link) : link_(link) {
    link_.ExchangeOverlapped = TOverlapped{};
    link_.ExchangeOverlapped.hEvent = os::CreateIoEvent();
    open_ = true;
}

void IoContextScope::Close() {
    if (!open_) return;
    const os::EventHandle event = link_.ExchangeOverlapped.hEvent;
    link_.ExchangeOverlapped.hEvent = os::InvalidEvent;
    os::CloseIoEvent(event);
    open_ = false;
}

}  // namespace ks
