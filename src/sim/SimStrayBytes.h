#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

namespace ks::sim {

// Where stray bytes come toward the master: a stream of garbage at the line's pace from `from`
// to `to` around a second of the computer's clock (negative: before it), in every
// `everySeconds`th second, as another talker or a restless cable puts there. The aligned clock
// write has its moment right there.
struct StrayWindow {
    std::chrono::milliseconds from{0};
    std::chrono::milliseconds to{0};
    int everySeconds = 0;  // 0: no stray bytes

    bool On() const { return everySeconds > 0 && to > from; }
};

// The longest reach of a window from its second, either way.
inline constexpr std::chrono::milliseconds StrayReach{1000};

struct StrayTimes {
    std::chrono::system_clock::time_point begin;
    std::chrono::system_clock::time_point end;
};

// The window `now` lies in, or else the next one to open. The window must be On.
StrayTimes NextStrayWindow(const StrayWindow& window, std::chrono::system_clock::time_point now);

// Sends the stray bytes into `lineFd` on a thread of its own until `stopFd` turns readable.
// Each write is a millisecond's worth of bytes: on the line, they meet a reply as a collision.
class StrayBytes {
  public:
    StrayBytes(StrayWindow window, std::int32_t baud, int lineFd, int stopFd);
    ~StrayBytes();
    StrayBytes(const StrayBytes&) = delete;
    StrayBytes& operator=(const StrayBytes&) = delete;

  private:
    void Send() const;
    // Sleeps `d` or until the stop; false on the stop.
    bool Sleep(std::chrono::nanoseconds d) const;

    StrayWindow window_;
    std::int32_t baud_;
    int lineFd_;
    int stopFd_;
    std::thread thread_;
};

}  // namespace ks::sim
