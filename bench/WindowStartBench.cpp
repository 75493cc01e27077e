// How long the window takes to come up, beside a Qt Widgets hello world on the same X server in
// the same run: from the program's start to its window being mapped on the screen, the two
// started in turn so that a busy moment of the machine falls on both alike.
//
//   ks_window_start_bench [RUNS [PROGRAM]]   needs DISPLAY; scripts/window-start-bench.sh gives it
//   one
//
// PROGRAM stands in for the window built beside it (an older build, to compare).
//
// The moment counted is the X server's map of a new top-level window (MapNotify on the root
// window: the window itself, or the frame a window manager puts around it). Beside the wall
// time, the processor time the program took until then, which another load on the machine
// hardly moves.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr double RatioLimit = 1.15;
constexpr int DefaultRuns = 15;
constexpr int MapTimeoutMs = 10000;

double MonotonicMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct XcbClose {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using Connection = std::unique_ptr<xcb_connection_t, XcbClose>;

// The root window's children as they are created and mapped.
class RootWatch {
  public:
    bool Open() {
        connection_.reset(xcb_connect(nullptr, nullptr));
        if (xcb_connection_has_error(connection_.get()) != 0) return false;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_.get())).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_void_cookie_t cookie = xcb_change_window_attributes_checked(connection_.get(), root_,
                                                                        XCB_CW_EVENT_MASK, &mask);
        std::unique_ptr<xcb_generic_error_t, decltype(&free)> error(
            xcb_request_check(connection_.get(), cookie), &free);
        return !error;
    }

    // Waits for the next map of a top-level window that is not a menu or tooltip (those are
    // override-redirect); nothing at all before the deadline gives no value.
    std::optional<double> WaitForMap(double deadlineMs) {
        const int fd = xcb_get_file_descriptor(connection_.get());
        for (;;) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_.get())) {
                const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
                const bool topLevel =
                    mapped && reinterpret_cast<xcb_map_notify_event_t*>(event)->event == root_ &&
                    reinterpret_cast<xcb_map_notify_event_t*>(event)->override_redirect == 0;
                free(event);
                if (topLevel) return MonotonicMs();
            }
            if (xcb_connection_has_error(connection_.get()) != 0) return std::nullopt;
            const double left = deadlineMs - MonotonicMs();
            if (left <= 0) return std::nullopt;
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, static_cast<int>(left) + 1);
        }
    }

    // Forgets the events of a run that has ended (its unmap and destruction).
    void Drain() {
        Sync();
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_.get())) free(event);
    }

  private:
    void Sync() {
        free(xcb_get_input_focus_reply(connection_.get(), xcb_get_input_focus(connection_.get()),
                                       nullptr));
    }

    Connection connection_;
    xcb_window_t root_ = 0;
};

// The processor time a process has had so far, every thread of it, from the scheduler's own
// count in nanoseconds.
double CpuMs(pid_t pid) {
    double total = 0;
    std::error_code error;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream schedstat(task.path() / "schedstat");
        double onCpuNs = 0;
        if (schedstat >> onCpuNs) total += onCpuNs / 1e6;
    }
    return total;
}

struct Start {
    double wallMs;  // from the spawn to the map
    double cpuMs;   // the program's processor time until then
};

// One start of a program with an empty configuration folder, until its window is mapped.
std::optional<Start> TimeOneStart(RootWatch& watch, const std::string& program,
                                  const std::string& configHome) {
    watch.Drain();
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        if (entry.rfind("XDG_CONFIG_HOME=", 0) == 0 || entry.rfind("QT_QPA_PLATFORM=", 0) == 0) {
            continue;
        }
        environment.push_back(entry);
    }
    environment.push_back("XDG_CONFIG_HOME=" + configHome);
    environment.push_back("QT_QPA_PLATFORM=xcb");
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string path = program;
    char* argv[] = {path.data(), nullptr};

    const double started = MonotonicMs();
    pid_t child = 0;
    if (posix_spawn(&child, path.c_str(), nullptr, nullptr, argv, envp.data()) != 0) {
        return std::nullopt;
    }
    const std::optional<double> mapped = watch.WaitForMap(started + MapTimeoutMs);
    // Stopped at once, so that what it does after the map is not counted.
    kill(child, SIGSTOP);
    const double cpuMs = CpuMs(child);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    if (!mapped) return std::nullopt;
    return Start{*mapped - started, cpuMs};
}

struct Figures {
    double median, min, max;
};

Figures Summarise(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    const std::size_t n = times.size();
    const double median = n % 2 == 1 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
    return {median, times.front(), times.back()};
}

void PrintFigures(const char* name, const Figures& f) {
    std::printf("  %-24s median %6.1f  min %6.1f  max %6.1f\n", name, f.median, f.min, f.max);
}

// Says the two programs' figures and the ratio of their medians beside the limit.
void Compare(const char* what, const std::string& windowName, const std::vector<double>& window,
             const std::vector<double>& hello) {
    const Figures w = Summarise(window);
    const Figures h = Summarise(hello);
    std::printf("%s (ms):\n", what);
    PrintFigures(windowName.c_str(), w);
    PrintFigures("Qt Widgets hello world", h);
    const double ratio = w.median / h.median;
    std::printf("  ratio of medians %.2fx (limit %.2fx): %s\n", ratio, RatioLimit,
                ratio <= RatioLimit ? "within" : "OVER");
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : DefaultRuns;
    RootWatch watch;
    if (!watch.Open()) {
        std::fprintf(stderr,
                     "ks_window_start_bench: needs an X server in DISPLAY "
                     "(scripts/window-start-bench.sh starts one)\n");
        return 2;
    }
    char pattern[] = "/tmp/ks-window-start-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) return 1;
    const std::string configHome = made;

    const std::string window = argc > 2 ? argv[2] : KS_WINDOW_PROGRAM;
    const std::string hello = KS_QT_HELLO_PROGRAM;
    std::vector<double> windowWall, helloWall, windowCpu, helloCpu;
    // One start of each first, not counted: the disk cache and the font cache warm up.
    bool ok = TimeOneStart(watch, window, configHome) && TimeOneStart(watch, hello, configHome);
    for (int i = 0; ok && i < runs; ++i) {
        const std::optional<Start> a = TimeOneStart(watch, window, configHome);
        const std::optional<Start> b = TimeOneStart(watch, hello, configHome);
        ok = a && b;
        if (ok) {
            windowWall.push_back(a->wallMs);
            windowCpu.push_back(a->cpuMs);
            helloWall.push_back(b->wallMs);
            helloCpu.push_back(b->cpuMs);
        }
    }
    std::filesystem::remove_all(configHome);
    if (!ok) {
        std::fprintf(stderr, "ks_window_start_bench: a window did not appear within %d ms\n",
                     MapTimeoutMs);
        return 1;
    }
    const std::string windowName = std::filesystem::path(window).filename().string();
    std::printf("%d starts of each, taken in turn\n", runs);
    Compare("start to window mapped", windowName, windowWall, helloWall);
    // The processor time is what the program itself does; on a busy machine the wall time also
    // holds the waits for a core.
    Compare("processor time until mapped", windowName, windowCpu, helloCpu);
    return 0;
}
