#include "SimStrayBytes.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace ks::sim {
namespace {

using SystemClock = std::chrono::system_clock;
constexpr double BitsPerByte = 11.0;  // start, 8 data, 2 stop
// What a line glitch most often reads as.
constexpr std::uint8_t StrayByte = 0xFF;

long long FloorDiv(long long a, long long b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

}  // namespace

StrayTimes NextStrayWindow(const StrayWindow& window, SystemClock::time_point now) {
    using std::chrono::seconds;
    const long long second = std::chrono::floor<seconds>(now.time_since_epoch()).count();
    const long long every = window.everySeconds;
    // The window of the second before may still be open: none reaches further than a second.
    for (long long s = FloorDiv(second - 1, every) * every;; s += every) {
        const SystemClock::time_point at{seconds{s}};
        const StrayTimes times{at + window.from, at + window.to};
        if (times.end > now) return times;
    }
}

StrayBytes::StrayBytes(StrayWindow window, std::int32_t baud, int lineFd, int stopFd)
    : window_(window), baud_(baud), lineFd_(lineFd), stopFd_(stopFd) {
    if (window_.On() && baud_ > 0) thread_ = std::thread([this] { Send(); });
}

StrayBytes::~StrayBytes() {
    if (thread_.joinable()) thread_.join();
}

bool StrayBytes::Sleep(std::chrono::nanoseconds d) const {
    d = std::max(d, std::chrono::nanoseconds{0});
    pollfd stop{stopFd_, POLLIN, 0};
    const timespec ts{static_cast<time_t>(d.count() / 1'000'000'000),
                      static_cast<long>(d.count() % 1'000'000'000)};
    return ::ppoll(&stop, 1, &ts, nullptr) <= 0;
}

void StrayBytes::Send() const {
    const std::chrono::duration<double> byteTime(BitsPerByte / baud_);
    const std::vector<std::uint8_t> garbage(std::max<std::size_t>(1, baud_ / 1000 + 1), StrayByte);
    for (;;) {
        const StrayTimes w = NextStrayWindow(window_, SystemClock::now());
        if (!Sleep(w.begin - SystemClock::now())) return;
        // At the line's pace: as many bytes as their time on the wire allows by now.
        const auto start = std::chrono::steady_clock::now();
        long long sent = 0;
        while (SystemClock::now() < w.end) {
            const auto due =
                static_cast<long long>((std::chrono::steady_clock::now() - start) / byteTime) + 1;
            if (due > sent) {
                const auto n = static_cast<std::size_t>(
                    std::min<long long>(due - sent, static_cast<long long>(garbage.size())));
                // Nobody reading the line drops them, as a real one would.
                [[maybe_unused]] const ssize_t written = ::write(lineFd_, garbage.data(), n);
                sent = due;
            }
            if (!Sleep(std::chrono::milliseconds{1})) return;
        }
    }
}

}  // namespace ks::sim
