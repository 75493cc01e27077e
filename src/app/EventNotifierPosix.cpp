/*
 * Passes a descriptor's readiness on as `raised`, which repeats while the descriptor stays
 * readable, since nothing here reads it.
 */
#include <QSocketNotifier>

#include "EventNotifier.h"

namespace ks {

EventNotifier::EventNotifier(os::EventHandle event) {
    auto notifier =
        std::make_unique<QSocketNotifier>(static_cast<qintptr>(event), QSocketNotifier::Read);
    connect(notifier.get(), &QSocketNotifier::activated, this, &EventNotifier::raised);
    notifier_ = std::move(notifier);
}

EventNotifier::~EventNotifier() = default;

}  // namespace ks
