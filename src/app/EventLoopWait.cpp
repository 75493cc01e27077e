#include "EventLoopWait.h"

#include <QEventLoop>
#include <QTimer>
#include <thread>

namespace ks {

void PauseInEventLoop(std::chrono::microseconds duration) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + duration;
    // The event loop's timers keep to the millisecond at best: it takes the bulk of the wait and
    // a plain sleep the last part, which matters to a write aimed at a second's start.
    const auto loopPart =
        std::chrono::floor<std::chrono::milliseconds>(duration) - std::chrono::milliseconds{2};
    if (loopPart.count() > 0) {
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(loopPart);
        loop.exec();
    }
    std::this_thread::sleep_until(end);
}

}  // namespace ks
