#include "EventLoopWait.h"

#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>
#include <memory>

#include "platform/Pause.h"

namespace ks {

void PauseInEventLoop(std::chrono::microseconds duration) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + duration;
    // The event loop's timers keep to the millisecond at best: it takes the bulk of the wait and
    // the system's finest pause the last part, which matters to a write aimed at a second's start.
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
    const auto left = std::chrono::ceil<std::chrono::microseconds>(end - Clock::now());
    if (left.count() > 0) os::PauseFor(left);
}

os::WaitOutcome EventLoopLineWait::WaitForInput(Transport& port, os::EventHandle abort,
                                                std::chrono::milliseconds timeout) {
    const os::PortHandle native = port.NativeHandle();
    if (native == os::InvalidPort) return port.WaitReadable(timeout, abort);

    QEventLoop loop;
    QSocketNotifier input(static_cast<qintptr>(native), QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
    std::unique_ptr<QSocketNotifier> aborted;
    if (abort != os::InvalidEvent) {
        aborted =
            std::make_unique<QSocketNotifier>(static_cast<qintptr>(abort), QSocketNotifier::Read);
        QObject::connect(aborted.get(), &QSocketNotifier::activated, &loop, &QEventLoop::quit);
    }
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(timeout);
    loop.exec();
    // Whichever ended the loop, the line itself tells what there is now, without waiting.
    return port.WaitReadable(std::chrono::milliseconds{0}, abort);
}

}  // namespace ks
