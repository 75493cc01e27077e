#include <windows.h>

#include <timeapi.h>

#include "../Pause.h"

// Windows 10 1803 and later; older systems refuse the flag and take the path below.
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace ks::os {
namespace {

// A relative due time counts negative 100 ns steps.
bool WaitOnHighResolutionTimer(std::chrono::microseconds duration) {
    const HANDLE timer = CreateWaitableTimerExW(
        nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    if (timer == nullptr) return false;
    LARGE_INTEGER due{};
    due.QuadPart = -static_cast<LONGLONG>(duration.count()) * 10;
    const bool waited = SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE) != 0 &&
                        WaitForSingleObject(timer, INFINITE) == WAIT_OBJECT_0;
    CloseHandle(timer);
    return waited;
}

}  // namespace

void PauseFor(std::chrono::microseconds duration) {
    if (duration <= std::chrono::microseconds::zero()) return;
    if (WaitOnHighResolutionTimer(duration)) return;
    // The system tick at 1 ms for this pause only: Sleep alone ends on a 15.6 ms tick.
    const DWORD ms = static_cast<DWORD>((duration.count() + 999) / 1000);
    const bool fineTick = timeBeginPeriod(1) == TIMERR_NOERROR;
    Sleep(ms);
    if (fineTick) timeEndPeriod(1);
}

}  // namespace ks::os
