/*
 * Keeps one socket handle under a single owner: a move hands the handle over and leaves
 * InvalidSocket behind, and copying is deleted because two copies would both close the same
 * handle.
 */
#pragma once

#include <utility>

#include "platform/Socket.h"

namespace ks {

// A connected socket, closed with the object on every path.
class OwnedSocket {
  public:
    OwnedSocket() = default;
    explicit OwnedSocket(os::SocketHandle handle) : handle_(handle) {}
    OwnedSocket(OwnedSocket&& other) noexcept
        : handle_(std::exchange(other.handle_, os::InvalidSocket)) {}
    OwnedSocket& operator=(OwnedSocket&& other) noexcept {
        if (this != &other) {
            // The handle held so far is closed first, since its last record is overwritten next;
            // on self-assignment this would close the very handle to keep.
            os::CloseSocket(handle_);
            handle_ = std::exchange(other.handle_, os::InvalidSocket);
        }
        return *this;
    }
    OwnedSocket(const OwnedSocket&) = delete;
    OwnedSocket& operator=(const OwnedSocket&) = delete;
    ~OwnedSocket() { os::CloseSocket(handle_); }

    os::SocketHandle Handle() const { return handle_; }

  private:
    os::SocketHandle handle_ = os::InvalidSocket;
};

}  // namespace ks
