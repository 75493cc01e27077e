#include "EventLoopWait.h"

#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>
#include <functional>
#include <memory>

#include "EventNotifier.h"
#include "platform/Pause.h"
#include "platform/Socket.h"

namespace ks {
namespace {

// Turns a local event loop until what `watch` sets up wakes it, `abort` is raised or `timeout`
// has passed. `watch` connects its source to the loop's quit and hands the source over, to live
// as long as the loop turns.
void TurnLoopUntil(const std::function<std::unique_ptr<QObject>(QEventLoop&)>& watch,
                   os::EventHandle abort, std::chrono::milliseconds timeout) {
    QEventLoop loop;
    const std::unique_ptr<QObject> source = watch(loop);
    std::unique_ptr<EventNotifier> aborted;
    if (abort != os::InvalidEvent) {
        aborted = std::make_unique<EventNotifier>(abort);
        QObject::connect(aborted.get(), &EventNotifier::raised, &loop, &QEventLoop::quit);
    }
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(timeout);
    loop.exec();
}

}  // namespace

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
    // A line that starts a wait of its own (a serial port) names the event to watch; a socket
    // line is watched through its handle.
    const os::InputWatch watch = port.BeginInputWatch(abort);
    if (watch.outcome) return *watch.outcome;
    const bool started = watch.wake != os::InvalidEvent;
    const os::PortHandle native = port.NativeHandle();
    if (!started && native == os::InvalidPort) return port.WaitReadable(timeout, abort);

    TurnLoopUntil(
        [&](QEventLoop& loop) -> std::unique_ptr<QObject> {
            if (started) {
                auto notifier = std::make_unique<EventNotifier>(watch.wake);
                QObject::connect(notifier.get(), &EventNotifier::raised, &loop, &QEventLoop::quit);
                return notifier;
            }
            auto notifier = std::make_unique<QSocketNotifier>(static_cast<qintptr>(native),
                                                              QSocketNotifier::Read);
            QObject::connect(notifier.get(), &QSocketNotifier::activated, &loop, &QEventLoop::quit);
            return notifier;
        },
        abort, timeout);
    // Whichever ended the loop, the line itself tells what there is now, without waiting.
    return started ? port.EndInputWatch(abort)
                   : port.WaitReadable(std::chrono::milliseconds{0}, abort);
}

os::WaitOutcome EventLoopLineWait::WaitForConnection(os::SocketHandle socket, os::EventHandle abort,
                                                     std::chrono::milliseconds timeout) {
    // Made or failed already: nothing new would wake the loop.
    const os::WaitOutcome now =
        os::WaitSocketConnected(socket, std::chrono::milliseconds{0}, abort);
    if (now != os::WaitOutcome::TimedOut) return now;
    TurnLoopUntil(
        [&](QEventLoop& loop) -> std::unique_ptr<QObject> {
            auto ready = std::make_unique<QSocketNotifier>(static_cast<qintptr>(socket),
                                                           QSocketNotifier::Write);
            QObject::connect(ready.get(), &QSocketNotifier::activated, &loop, &QEventLoop::quit);
            return ready;
        },
        abort, timeout);
    return os::WaitSocketConnected(socket, std::chrono::milliseconds{0}, abort);
}

}  // namespace ks
