#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace ks::test {

inline constexpr const char* Ser2netPath = "/usr/sbin/ser2net";

// A loopback port nothing listens at: one the system handed out a moment ago, closed again.
int FreeLoopbackPort();

// ser2net in front of `device` (a simulated instrument's pseudo-terminal), with a configuration
// of its own in `folder`: one raw port and one telnet port with RFC 2217, both on 127.0.0.1, the
// device's line at `baud` 8N2 until a client sets it. Stopped when released.
class Ser2net {
  public:
    Ser2net(const std::string& folder, const std::string& device, std::int32_t baud);
    ~Ser2net() { Stop(); }
    Ser2net(const Ser2net&) = delete;
    Ser2net& operator=(const Ser2net&) = delete;

    // Whether both ports listened within 10 s of the start.
    bool Started() const { return started_; }
    void Stop();
    // Waits, up to 3 s, until ser2net holds the device no more. It lets the device go a moment
    // after its last client leaves, and sends away any client that comes before then.
    void AwaitDeviceFree() const;

    int RawPort() const { return rawPort_; }
    std::string Raw() const { return "tcp://127.0.0.1:" + std::to_string(rawPort_); }
    std::string Telnet() const { return "rfc2217://localhost:" + std::to_string(telnetPort_); }

  private:
    std::string device_;
    pid_t pid_ = -1;
    int rawPort_ = 0;
    int telnetPort_ = 0;
    bool started_ = false;
};

}  // namespace ks::test
