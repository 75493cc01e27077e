#pragma once

#include <chrono>

#include "line/LineWait.h"

namespace ks {

// Lets `duration` pass in a local event loop, so that windows keep painting and timers keep
// ticking while a command waits. Input only reaches what is enabled, so a disabled window stays
// out of reach meanwhile.
void PauseInEventLoop(std::chrono::microseconds duration);

// Waits for a reply's bytes in a local event loop that watches the line and the abort event
// together: one wake-up when something happens, and the windows keep painting meanwhile.
class EventLoopLineWait final : public LineWait {
  public:
    os::WaitOutcome WaitForInput(Transport& port, os::EventHandle abort,
                                 std::chrono::milliseconds timeout) override;
    // A remote line's connection, watched the same way while it is being made.
    os::WaitOutcome WaitForConnection(os::SocketHandle socket, os::EventHandle abort,
                                      std::chrono::milliseconds timeout) override;
};

}  // namespace ks
