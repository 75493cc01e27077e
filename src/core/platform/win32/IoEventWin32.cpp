#include <windows.h>

#include "../IoEvent.h"

namespace ks::os {
namespace {

HANDLE EventOf(EventHandle handle) {
    return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

EventHandle CreateIoEvent() {
    // Manual reset: once raised, every wait sees it until it is lowered again.
    const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event == nullptr ? InvalidEvent : reinterpret_cast<EventHandle>(event);
}

void CloseIoEvent(EventHandle handle) {
    if (handle != InvalidEvent) CloseHandle(EventOf(handle));
}

void SignalIoEvent(EventHandle handle) {
    if (handle != InvalidEvent) SetEvent(EventOf(handle));
}

void ResetIoEvent(EventHandle handle) {
    if (handle != InvalidEvent) ResetEvent(EventOf(handle));
}

}  // namespace ks::os
