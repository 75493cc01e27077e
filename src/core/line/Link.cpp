#include "line/Link.h"

#include "line/PortTable.h"

namespace ks {
namespace {

class SteadyClock final : public MonotonicClock {
  public:
    time_point Now() const override { return std::chrono::steady_clock::now(); }
};

}  // namespace

const MonotonicClock& SteadyMonotonicClock() {
    static const SteadyClock clock;
    return clock;
}

Link::~Link() {
    CloseOpenedPorts(*this);
}

void Link::Abort() {
    AbortFlag = 1;
    os::SignalIoEvent(ExchangeOverlapped.hEvent);
}

void Link::ClearAbort() {
    AbortFlag = 0;
    os::ResetIoEvent(ExchangeOverlapped.hEvent);
}

}  // namespace ks
