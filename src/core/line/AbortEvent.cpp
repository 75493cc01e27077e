/*
 * Keeps an I/O event in the link's overlapped structure until Close, which does nothing when
 * repeated.
 */
#include "line/AbortEvent.h"

namespace ks {

AbortEventScope::AbortEventScope(Link& link) : link_(link) {
    link_.ExchangeOverlapped = TOverlapped{};
    link_.ExchangeOverlapped.hEvent = os::CreateIoEvent();
    open_ = true;
}

void AbortEventScope::Close() {
    if (!open_) return;
    const os::EventHandle event = link_.ExchangeOverlapped.hEvent;
    // Cleared first, so that the link does not hold a closed handle.
    link_.ExchangeOverlapped.hEvent = os::InvalidEvent;
    os::CloseIoEvent(event);
    open_ = false;
}

}  // namespace ks
