/*
 * Ties a link's ports and abort event to its lifetime and opens ports on request. Abort and
 * ClearAbort change the flag and the event together.
 */
#include "line/Link.h"

namespace ks {
Link::~Link() {
    ClosePorts();
    ReleaseAbortEvent();
}

bool Link::OpenPort(int portIndex, std::int32_t baud) {
    ports_.SetBaudRate(baud);
    lineHungUp_ = false;
    ports_.Request(PortMask(portIndex));
    // Taken before the opening, so that a port already open is neither marked fresh nor announced
    // again.
    const bool wasOpen = (ports_.Opened() & PortMask(portIndex)) != 0;
    // A command's own event is used if there is one; otherwise a temporary one makes the opening
    // stoppable and is released straight after.
    const bool ownAbortEvent = abortEvent_ == os::InvalidEvent;
    if (ownAbortEvent) CreateAbortEvent();
    const bool opened = ports_.OpenRequested(OpeningWait{wait_, abortEvent_});
    if (ownAbortEvent) ReleaseAbortEvent();
    UsePort(portIndex);
    if (opened && !wasOpen) freshLine_ = true;
    const RemoteLineFacts& remote = ports_.Record(portIndex).remote;
    if (opened && !wasOpen && observer_ != nullptr && !remote.opened.empty()) {
        observer_->LineOpened(remote.opened);
    }
    return opened;
}

void Link::ClosePorts() {
    // Cleared first, so that it does not point to a closed port.
    activePort_ = nullptr;
    ports_.CloseOpened();
}

void Link::CreateAbortEvent() {
    ReleaseAbortEvent();
    abortEvent_ = os::CreateIoEvent();
}

void Link::ReleaseAbortEvent() {
    if (abortEvent_ == os::InvalidEvent) return;
    os::CloseIoEvent(abortEvent_);
    abortEvent_ = os::InvalidEvent;
}

void Link::Abort() {
    abortFlag_ = 1;
    os::SignalIoEvent(abortEvent_);
}

void Link::ClearAbort() {
    abortFlag_ = 0;
    os::ResetIoEvent(abortEvent_);
}

}  // namespace ks
