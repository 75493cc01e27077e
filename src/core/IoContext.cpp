#include "IoContext.h"

namespace ks {

IoContextScope::IoContextScope() {
    ExchangeOverlapped = TOverlapped{};
    ExchangeOverlapped.hEvent = os::CreateIoEvent();
    open_ = true;
}

void IoContextScope::Close() {
    if (!open_) return;
    os::CloseIoEvent(ExchangeOverlapped.hEvent);
    ExchangeOverlapped.hEvent = os::InvalidEvent;
    open_ = false;
}

}  // namespace ks
