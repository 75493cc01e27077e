/*
 * Runs the simulated instruments behind a pseudo-terminal. Start launches one thread, Serve, which
 * gathers bytes into frames and gives each to Handle; Handle waits for the frame's landing time,
 * applies line noise and faults, asks the bus, and lets Reply send the answer. Stop wakes the
 * thread through an eventfd and joins it before anything it uses is closed. stateMutex guards
 * faults, logs, counters and the link, while instrumentMutex guards the instruments, so a test can
 * change either while the thread runs. LinkAs needs a started server, because the link points at
 * the slave path.
 */
#include "SimServer.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <ctime>
#include <optional>
#include <thread>

#include "SimFrameLog.h"
#include "SimLandingJitter.h"
#include "SimLineNoise.h"
#include "SimPseudoTerminal.h"
#include "SimRequestGatherer.h"
#include "modbus/ModbusCrc.h"

namespace ks::sim {
namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

constexpr double BitsPerByte = 11.0;  // start, 8 data, 2 stop
constexpr Seconds MinimumGap{0.002};
// How long a full line may hold up a reply before it is dropped.
constexpr std::chrono::milliseconds WriteRoomWait{200};

timespec ToTimespec(Clock::duration d) {
    // A deadline already past gives a negative span, which ppoll would reject as invalid; zero
    // makes it return at once.
    if (d < Clock::duration::zero()) d = Clock::duration::zero();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
    return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

std::vector<InstrumentOptions> InstrumentsOf(const ServerOptions& options) {
    // The single instrument counts only when no bus is given.
    if (options.bus.empty()) return {options.instrument};
    return options.bus;
}

}  // namespace

struct SimServer::Impl {
    Impl(ServerOptions opts, InstrumentBus& instruments, std::mutex& instMutex)
        : options(std::move(opts)),
          bus(instruments),
          instrumentMutex(instMutex),
          jitter(options.landingJitter) {}

    void Serve();
    // `landing`: when the frame's last byte is in on the line's pace; `readAt`: the computer's
    // clock just after the read that brought it.
    // `heardBaud`: the speed the master had set when the frame came in, where it can be read.
    void Handle(Frame frame, Clock::time_point landing, TDateTime readAt,
                std::optional<std::int32_t> heardBaud);
    // Sends `reply` from `notBefore` on, whole when unpaced, else byte by byte at the pace.
    void Reply(const Frame& reply, const Faults& faults, Clock::time_point notBefore);
    bool SendPaced(const std::uint8_t* data, std::size_t size);
    bool WriteWhole(const std::uint8_t* data, std::size_t size);
    // Sleeps until `until` or a stop; false on a stop.
    bool SleepUntil(Clock::time_point until) const;
    bool Stopping() const;
    void LogFrame(Direction direction, const Frame& frame);

    // At 9600 baud this is 11 / 9600 s, about 1.146 ms.
    Seconds ByteTime() const { return Seconds(BitsPerByte / options.baud); }
    // Gives the line time even with pacing off, unlike LineTime, because Handle uses it to hold
    // back unpaced replies. A request of 8 bytes and a reply of 9 make 17 bytes, about 19.5 ms at
    // 9600 baud.
    Clock::duration WireTimeOf(std::size_t bytes) const {
        return std::chrono::duration_cast<Clock::duration>(ByteTime() * double(bytes));
    }
    Clock::duration LineTime(std::size_t bytes) const {
        if (!options.pacing) return Clock::duration::zero();
        return WireTimeOf(bytes);
    }

    // Must stay declared before jitter and noise: members are initialised in declaration order,
    // and both read their settings from it.
    ServerOptions options;
    // This and instrumentMutex refer to members of the SimServer that owns the Impl.
    InstrumentBus& bus;
    std::mutex& instrumentMutex;
    LandingJitter jitter;

    PseudoTerminal pty;
    // An eventfd that Stop writes once. Nothing reads it, so it stays readable and every later
    // poll sees the stop too.
    int wakeFd = -1;
    std::thread thread;
    std::unique_ptr<StrayBytes> stray;
    bool started = false;

    // Mutable, as is frameArrived, so that the const getters and WaitForReceived can lock and
    // wait.
    mutable std::mutex stateMutex;
    mutable std::condition_variable frameArrived;
    Faults faults;
    int linkLockFd = -1;  // held while linkPath is this server's
    LineNoise noise{options.noiseRate, options.noiseSeed};
    std::uint64_t requestCount = 0;
    // Number of the first request the faults apply to. Requests are counted from 1, so 1 means all
    // of them.
    std::uint64_t faultsFrom = 1;
    std::vector<Frame> receivedFrames;
    std::vector<Frame> sentFrames;
    std::size_t mismatchedRequests = 0;
    std::string linkPath;
};

// bus_ is built from the options before the body moves them into the Impl.
SimServer::SimServer(ServerOptions options) : bus_(InstrumentsOf(options)) {
    impl_ = std::make_unique<Impl>(std::move(options), bus_, instrumentMutex_);
}

SimServer::~SimServer() {
    Stop();
}

bool SimServer::Start() {
    if (impl_->started) return true;
    if (!impl_->pty.Open(impl_->options.baud)) return false;
    impl_->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (impl_->wakeFd < 0) {
        impl_->pty.Close();
        return false;
    }
    impl_->started = true;
    // The terminal and wakeFd must be ready by now, since Serve polls both from its first turn.
    impl_->thread = std::thread([this] { impl_->Serve(); });
    impl_->stray = std::make_unique<StrayBytes>(impl_->options.stray, impl_->options.baud,
                                                impl_->pty.MasterFd(), impl_->wakeFd);
    return true;
}

void SimServer::Stop() {
    if (!impl_->started) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(impl_->wakeFd, &one, sizeof one);
    // The join comes before the descriptors are closed: the thread still polls them, and a closed
    // number could be given to another file.
    if (impl_->thread.joinable()) impl_->thread.join();
    impl_->stray.reset();
    {
        std::lock_guard lock(impl_->stateMutex);
        if (!impl_->linkPath.empty()) {
            // Done while the terminal is still open, because closing it clears the slave path the
            // link is compared with.
            RemovePortLink(impl_->linkPath, impl_->pty.SlavePath());
            DropLinkLock(impl_->linkPath, impl_->linkLockFd);
            impl_->linkLockFd = -1;
        }
        impl_->linkPath.clear();
    }
    impl_->pty.Close();
    ::close(impl_->wakeFd);
    impl_->wakeFd = -1;
    impl_->started = false;
}

bool SimServer::Running() const {
    return impl_->started;
}

std::string SimServer::SlavePath() const {
    return impl_->pty.SlavePath();
}

LinkResult SimServer::LinkAs(int comNumber) {
    const std::string path = PortLinkPath(comNumber);
    if (path.empty()) {
        // An empty path has two causes; a number in range leaves only the missing ports folder.
        return comNumber >= 1 && comNumber <= 32 ? LinkResult::NoPortsFolder
                                                 : LinkResult::BadComNumber;
    }
    if (!impl_->started) return LinkResult::Failed;
    std::lock_guard lock(impl_->stateMutex);
    // A server has one link at a time, so the old one and its lock go before the new one is tried.
    // If the new one then fails, the server has none.
    if (!impl_->linkPath.empty() && impl_->linkPath != path) {
        RemovePortLink(impl_->linkPath, impl_->pty.SlavePath());
        DropLinkLock(impl_->linkPath, impl_->linkLockFd);
        impl_->linkLockFd = -1;
        impl_->linkPath.clear();
    }
    const LinkResult result = MakePortLink(path, impl_->pty.SlavePath());
    if (result == LinkResult::Linked) {
        impl_->linkPath = path;
        // Linking again under the same number keeps the lock already held.
        if (impl_->linkLockFd < 0) impl_->linkLockFd = HoldLinkLock(path);
    }
    return result;
}

std::string SimServer::LinkPath() const {
    std::lock_guard lock(impl_->stateMutex);
    return impl_->linkPath;
}

void SimServer::SetSilent(bool on) {
    std::lock_guard lock(impl_->stateMutex);
    impl_->faults.silent = on;
}

void SimServer::SetCorruptCrc(bool on) {
    std::lock_guard lock(impl_->stateMutex);
    impl_->faults.corruptCrc = on;
}

void SimServer::SetExceptionReply(std::uint8_t code) {
    std::lock_guard lock(impl_->stateMutex);
    impl_->faults.exceptionCode = code;
}

void SimServer::SetSplitReply(int pieces, std::chrono::milliseconds pause) {
    std::lock_guard lock(impl_->stateMutex);
    impl_->faults.splitPieces = pieces;
    impl_->faults.splitPause = pause;
}

void SimServer::SetTrailingBytes(int count) {
    std::lock_guard lock(impl_->stateMutex);
    impl_->faults.trailingBytes = std::max(0, count);
}

void SimServer::SetReplyDelay(std::chrono::milliseconds delay) {
    std::lock_guard lock(impl_->stateMutex);
    impl_->faults.replyDelay = delay;
}

void SimServer::SetFaultFromRequest(int n) {
    std::lock_guard lock(impl_->stateMutex);
    // Counts from the requests seen so far: after 5 requests, n = 2 gives 7, so the 6th is
    // answered normally and faults begin with the 7th. An n below 1 is taken as 1.
    impl_->faultsFrom = impl_->requestCount + static_cast<std::uint64_t>(std::max(1, n));
}

void SimServer::ClearFaults() {
    std::lock_guard lock(impl_->stateMutex);
    impl_->faults = Faults{};
    // requestCount runs on; only the threshold goes back, so faults set next apply at once.
    impl_->faultsFrom = 1;
}

std::vector<Frame> SimServer::ReceivedFrames() const {
    std::lock_guard lock(impl_->stateMutex);
    return impl_->receivedFrames;
}

std::vector<Frame> SimServer::SentFrames() const {
    std::lock_guard lock(impl_->stateMutex);
    return impl_->sentFrames;
}

void SimServer::ClearLog() {
    std::lock_guard lock(impl_->stateMutex);
    impl_->receivedFrames.clear();
    impl_->sentFrames.clear();
}

std::size_t SimServer::MismatchedRequests() const {
    std::lock_guard lock(impl_->stateMutex);
    return impl_->mismatchedRequests;
}

bool SimServer::WaitForReceived(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->stateMutex);
    // Compares the size of the log, so ClearLog starts the count from zero again. The predicate is
    // checked before waiting, and frames already logged count.
    return impl_->frameArrived.wait_for(lock, timeout,
                                        [&] { return impl_->receivedFrames.size() >= count; });
}

bool SimServer::Impl::Stopping() const {
    pollfd wake{wakeFd, POLLIN, 0};
    return ::poll(&wake, 1, 0) > 0;
}

bool SimServer::Impl::SleepUntil(Clock::time_point until) const {
    for (;;) {
        const auto left = until - Clock::now();
        // Even with no time left the stop is checked, so callers may use the result as their only
        // test for it.
        if (left <= Clock::duration::zero()) return !Stopping();
        pollfd wake{wakeFd, POLLIN, 0};
        const timespec ts = ToTimespec(left);
        // A timeout or an interrupting signal goes round again, and the time left is measured
        // afresh.
        if (::ppoll(&wake, 1, &ts, nullptr) > 0) return false;
    }
}

void SimServer::Impl::Serve() {
    // The gap is 3.5 byte times, but at least 2 ms: about 4.0 ms at 9600 baud, while at 38400 the
    // 1.0 ms that would result is raised to 2 ms.
    const auto gap = std::chrono::duration_cast<Clock::duration>(
        std::max(Seconds(3.5 * ByteTime().count()), MinimumGap));
    RequestGatherer gatherer;
    // A pseudo-terminal hands over a master's whole write at once, where a real line brings it
    // byte by byte: the bytes gathered are all in, on the line's pace, only at this moment.
    Clock::time_point lineQuietFrom{};
    TDateTime lastReadAt = 0;
    std::optional<std::int32_t> heardBaud;
    for (;;) {
        pollfd fds[2] = {{wakeFd, POLLIN, 0}, {pty.MasterFd(), POLLIN, 0}};
        const timespec gapTs = ToTimespec(lineQuietFrom + gap - Clock::now());
        // With nothing gathered there is no gap to time, so the wait has no limit.
        const int ready = ::ppoll(fds, 2, gatherer.Empty() ? nullptr : &gapTs, nullptr);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if ((fds[0].revents & POLLIN) != 0) return;
        if (ready == 0) {
            // Silence ended the frame. Taking everything empties the gatherer, so the next wait is
            // unlimited again.
            Handle(gatherer.TakeAll(), lineQuietFrom, lastReadAt, heardBaud);
            continue;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            std::uint8_t buffer[512];
            const ssize_t n = ::read(pty.MasterFd(), buffer, sizeof buffer);
            if (n > 0) {
                // Stamped before anything else: unpaced, a clock write starts its second at the
                // read that completed its frame.
                const Clock::time_point readTime = Clock::now();
                lastReadAt = LocalDateTimeNow();
                heardBaud = pty.LineSpeed();
                const auto count = static_cast<std::size_t>(n);
                // Bytes that arrive while earlier ones are still on the simulated line queue
                // behind them; otherwise they count from the read. Paced at 9600 baud, 8 bytes add
                // about 9.2 ms.
                lineQuietFrom = std::max(lineQuietFrom, readTime) + LineTime(count);
                gatherer.Add(buffer, count);
                // One read may bring several requests. Of two 8-byte ones read together, the first
                // leaves 8 bytes gathered and so lands 8 byte times before the second.
                while (auto frame = gatherer.TakeComplete()) {
                    // The bytes still gathered came in after the frame's last one.
                    Handle(std::move(*frame), lineQuietFrom - LineTime(gatherer.Size()), lastReadAt,
                           heardBaud);
                }
                continue;
            }
        }
        // A hang-up or error should not happen while the slave is held open; never spin on it.
        if (!SleepUntil(Clock::now() + std::chrono::milliseconds(10))) return;
    }
}

void SimServer::Impl::LogFrame(Direction direction, const Frame& frame) {
    {
        std::lock_guard lock(stateMutex);
        (direction == Direction::Received ? receivedFrames : sentFrames).push_back(frame);
    }
    // Notified after the lock is released, so a woken waiter can take it at once; the log is
    // written outside the lock as well.
    if (direction == Direction::Received) frameArrived.notify_all();
    WriteFrameLog(options.log, direction, frame);
}

void SimServer::Impl::Handle(Frame frame, Clock::time_point landing, TDateTime readAt,
                             std::optional<std::int32_t> heardBaud) {
    if (frame.empty()) return;
    // A speed that could not be read counts as a match. A mismatched frame is counted apart and
    // enters neither receivedFrames nor requestCount.
    if (heardBaud && *heardBaud != options.baud) {
        // A real instrument samples the line at its own speed: bytes sent at another arrive as
        // noise, with framing errors and no good CRC, and it answers nothing.
        {
            std::lock_guard lock(stateMutex);
            ++mismatchedRequests;
        }
        WriteLogLine(options.log, SpeedMismatchLogLine(*heardBaud, options.baud));
        return;
    }
    TDateTime arrival = readAt;
    if (options.pacing) {
        // The instrument acts when the frame's last byte would be in on a real line.
        if (!SleepUntil(landing + jitter.Next())) return;
        arrival = LocalDateTimeNow();
    }
    if (!noise.Quiet()) {
        std::lock_guard lock(stateMutex);
        // Comes before the logging, so the log shows the bytes as the instrument received them.
        // Dropped bytes can leave the frame empty.
        frame = noise.Pass(frame);
    }
    LogFrame(Direction::Received, frame);
    // Frames with a bad CRC end here and do not advance requestCount, so noise does not shift the
    // request at which faults begin.
    if (frame.empty() || !FrameCrcMatches(frame.data(), static_cast<int>(frame.size()))) return;

    // A copy taken under the lock: a setter called during the reply affects only later requests.
    Faults active;
    {
        std::lock_guard lock(stateMutex);
        ++requestCount;
        if (requestCount >= faultsFrom) active = faults;
    }
    // Returns before the bus is asked, so a write met with silence is not carried out either.
    if (active.silent) return;

    std::optional<Frame> reply;
    {
        std::lock_guard lock(instrumentMutex);
        // The forced exception replaces the answer: the request is not carried out, and an address
        // no instrument has stays unanswered.
        if (active.exceptionCode != 0) {
            if (const Instrument* addressed = bus.At(frame[0]); addressed != nullptr) {
                reply = addressed->ExceptionReply(frame, active.exceptionCode);
            }
        } else {
            reply = bus.Answer(frame, arrival);
        }
    }
    if (!reply) return;
    // Unpaced, a reply still never comes whole before the request and the reply could have
    // crossed the line: a master takes one that does for an earlier request's.
    Reply(*reply, active,
          options.pacing ? Clock::now() : landing + WireTimeOf(frame.size() + reply->size()));
}

void SimServer::Impl::Reply(const Frame& reply, const Faults& active, Clock::time_point notBefore) {
    Frame out = reply;
    if (!noise.Quiet()) {
        std::lock_guard lock(stateMutex);
        out = noise.Pass(out);
    }
    // Flipped before the padding is added, so that the reply's own last byte is hit and not a
    // trailing zero.
    if (active.corruptCrc && !out.empty()) out.back() ^= 0xFF;
    out.insert(out.end(), static_cast<std::size_t>(std::max(0, active.trailingBytes)), 0x00);

    if (!SleepUntil(notBefore)) return;
    // The extra delay starts once notBefore has passed, so the two add up.
    if (active.replyDelay.count() > 0 && !SleepUntil(Clock::now() + active.replyDelay)) return;

    const std::size_t pieces = std::clamp<std::size_t>(
        static_cast<std::size_t>(std::max(1, active.splitPieces)), 1, out.size());
    std::size_t offset = 0;
    for (std::size_t piece = 0; piece < pieces; ++piece) {
        // Divides what is left by the pieces left, so the sizes add up exactly: 10 bytes in 3
        // pieces go as 3, 3 and 4.
        const std::size_t size = (out.size() - offset) / (pieces - piece);
        if (piece > 0 && !SleepUntil(Clock::now() + active.splitPause)) return;
        // Leaves the loop instead of returning, so the pieces already sent are still logged.
        if (!SendPaced(out.data() + offset, size)) break;
        offset += size;
    }
    out.resize(offset);
    if (!out.empty()) LogFrame(Direction::Sent, out);
}

bool SimServer::Impl::SendPaced(const std::uint8_t* data, std::size_t size) {
    if (!options.pacing) return WriteWhole(data, size);
    // About a millisecond of line time per write, so the bytes trickle in as on a real line.
    const Seconds byteTime = ByteTime();
    // At 115200 baud a byte takes about 95 µs, which gives 10 bytes per write; at 9600 the
    // division gives 0, raised to 1.
    const std::size_t chunk =
        std::max<std::size_t>(1, static_cast<std::size_t>(0.001 / byteTime.count()));
    const Clock::time_point start = Clock::now();
    for (std::size_t done = 0; done < size;) {
        const std::size_t n = std::min(chunk, size - done);
        // Each deadline is reckoned from the start and not from the last write, so late wake-ups
        // do not add up. A chunk is written when its last byte would be through.
        const auto due =
            start + std::chrono::duration_cast<Clock::duration>(byteTime * double(done + n));
        if (!SleepUntil(due)) return false;
        if (!WriteWhole(data + done, n)) return false;
        done += n;
    }
    return true;
}

bool SimServer::Impl::WriteWhole(const std::uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        // The descriptor does not block, so a write may take only part of the bytes; the loop goes
        // on from there.
        const ssize_t n = ::write(pty.MasterFd(), data + done, size - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return false;
        // Nobody reads the line and its buffer is full: wait a little for room, then give up.
        pollfd fds[2] = {{wakeFd, POLLIN, 0}, {pty.MasterFd(), POLLOUT, 0}};
        // Each wait has the full 200 ms, so a slow reader that keeps making room still gets the
        // whole reply.
        if (::poll(fds, 2, static_cast<int>(WriteRoomWait.count())) <= 0) return false;
        if ((fds[0].revents & POLLIN) != 0) return false;
    }
    return true;
}

}  // namespace ks::sim
