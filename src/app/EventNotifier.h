#pragma once

#include <QObject>
#include <memory>

#include "platform/IoEvent.h"

namespace ks {

// A notifier that emits `raised` once `event` is raised: an eventfd, or a descriptor, that turns
// readable here; a Windows event that becomes signalled there.
class EventNotifier final : public QObject {
    Q_OBJECT
  public:
    explicit EventNotifier(os::EventHandle event);
    ~EventNotifier() override;

  signals:
    void raised();

  private:
    std::unique_ptr<QObject> notifier_;
};

}  // namespace ks
