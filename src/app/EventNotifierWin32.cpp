#include <QWinEventNotifier>

#include "EventNotifier.h"

namespace ks {

// A Windows event is no socket: only a notifier that waits on the handle itself sees it.
EventNotifier::EventNotifier(os::EventHandle event) {
    auto notifier = std::make_unique<QWinEventNotifier>(reinterpret_cast<Qt::HANDLE>(event));
    connect(notifier.get(), &QWinEventNotifier::activated, this, &EventNotifier::raised);
    notifier_ = std::move(notifier);
}

EventNotifier::~EventNotifier() = default;

}  // namespace ks
