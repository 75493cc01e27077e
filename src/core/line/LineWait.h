#pragma once

#include <chrono>

#include "line/Transport.h"
#include "platform/Socket.h"

namespace ks {

// How the link waits for a reply's next bytes. By default it blocks on the line itself; a window
// supplies one that keeps its event loop turning meanwhile.
class LineWait {
  public:
    virtual ~LineWait() = default;
    // Until `port` has input, `abort` is raised or `timeout` has passed.
    virtual os::WaitOutcome WaitForInput(Transport& port, os::EventHandle abort,
                                         std::chrono::milliseconds timeout) = 0;
    // Until the connection being made on `socket` is made or has failed (Readable), `abort` is
    // raised or `timeout` has passed.
    virtual os::WaitOutcome WaitForConnection(os::SocketHandle socket, os::EventHandle abort,
                                              std::chrono::milliseconds timeout) {
        return os::WaitSocketConnected(socket, timeout, abort);
    }
};

// How an opening that talks to a server waits: through the link's wait, so that a window keeps
// painting, and on the link's abort event, so that the opening can be stopped as an exchange
// can. Empty, it blocks on the line itself and nothing stops it.
struct OpeningWait {
    LineWait* wait = nullptr;
    os::EventHandle abort = os::InvalidEvent;

    os::WaitOutcome ForInput(Transport& port, std::chrono::milliseconds timeout) const {
        return wait != nullptr ? wait->WaitForInput(port, abort, timeout)
                               : port.WaitReadable(timeout, abort);
    }
    os::WaitOutcome ForConnection(os::SocketHandle socket,
                                  std::chrono::milliseconds timeout) const {
        return wait != nullptr ? wait->WaitForConnection(socket, abort, timeout)
                               : os::WaitSocketConnected(socket, timeout, abort);
    }
};

}  // namespace ks
