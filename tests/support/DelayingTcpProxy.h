#pragma once

#include <chrono>
#include <thread>

namespace ks::test {

// A TCP proxy on the loopback that holds every byte `oneWay` in each direction before passing
// it on, as a slow network between the tool and a serial device server would. One client at a
// time; a new one replaces the old.
class DelayingTcpProxy {
  public:
    DelayingTcpProxy(int targetPort, std::chrono::microseconds oneWay);
    ~DelayingTcpProxy();
    DelayingTcpProxy(const DelayingTcpProxy&) = delete;
    DelayingTcpProxy& operator=(const DelayingTcpProxy&) = delete;

    int Port() const { return port_; }

  private:
    void Run();

    int targetPort_;
    std::chrono::microseconds oneWay_;
    int listenFd_ = -1;
    int stopFds_[2] = {-1, -1};
    int port_ = 0;
    std::thread thread_;
};

}  // namespace ks::test
