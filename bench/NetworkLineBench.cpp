// The SetTime exchange (the clock word's write) and the clock read against the simulated
// instrument, straight on its pseudo-terminal and through ser2net on the loopback (raw TCP and
// telnet with RFC 2217), each printed beside the direct line: what a network line adds. Then
// the whole aligned SetTime a few times on each line, and how far from the computer's clock the
// simulated instrument's clock started, as the instrument took the word.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RecordingHost.h"
#include "SimServer.h"
#include "commands/SetTimeCommand.h"
#include "instrument/ClockRegisters.h"
#include "line/Link.h"
#include "line/RemoteTransport.h"
#include "modbus/ModbusExchange.h"

namespace ks {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int Com = 6;
constexpr std::int32_t Baud = 115200;
constexpr int Rounds = 200;
// What a network line may add to one exchange on the loopback.
constexpr double AddedLimitMs = 1.0;

// How far a set clock may start from the computer's, the middle of the settings.
constexpr double SetErrorLimitMs = 2.0;
constexpr int Settings = 7;

struct Figures {
    double setTimeMs = 0;
    double clockReadMs = 0;
    double medianSetErrorMs = 0;  // of the instrument's clock as each setting started it
    double worstSetErrorMs = 0;
    bool ok = false;
};

// The aligned SetTime `Settings` times, each setting's error as the instrument took the word.
bool MeasureSetError(Link& link, sim::SimServer& sim, Figures& figures) {
    std::vector<double> errors;
    for (int i = 0; i < Settings; ++i) {
        test::RecordingHost host;
        host.portIndex = Com - 1;
        host.baud = Baud;
        SetTimeOptions options;
        options.hostClock = HostClockState{os::ClockSyncState::Synchronised, 1.0};
        if (!RunSetTime(link, host, options).completed) return false;
        const auto written =
            sim.WithInstrument([](auto& instrument) { return instrument.LastClockWrite(); });
        if (!written || !written->ErrorMs()) return false;
        errors.push_back(std::abs(*written->ErrorMs()));
    }
    std::sort(errors.begin(), errors.end());
    figures.medianSetErrorMs = errors[errors.size() / 2];
    figures.worstSetErrorMs = errors.back();
    return true;
}

Figures Measure(Link& link, sim::SimServer& sim) {
    Figures figures;
    if (!link.OpenPort(Com - 1, Baud)) return figures;
    const ModbusRequest write = ClockWriteRequest({0xAD, 0xF7, 0xF4, 0x54});
    // One of each first: the first exchange on a fresh line pays for its set-up.
    DeviceTimeBytes word{};
    int code = 0;
    if (Exchange(link, 1, write).status != StatusOk) return figures;
    if (ReadClockAndCode(link, 1, word, code).status != StatusOk) return figures;
    auto start = Clock::now();
    for (int i = 0; i < Rounds; ++i) {
        if (Exchange(link, 1, write).status != StatusOk) return figures;
    }
    figures.setTimeMs =
        std::chrono::duration<double, std::milli>(Clock::now() - start).count() / Rounds;
    start = Clock::now();
    for (int i = 0; i < Rounds; ++i) {
        if (ReadClockAndCode(link, 1, word, code).status != StatusOk) return figures;
    }
    figures.clockReadMs =
        std::chrono::duration<double, std::milli>(Clock::now() - start).count() / Rounds;
    link.ClosePorts();
    figures.ok = MeasureSetError(link, sim, figures);
    return figures;
}

int FreePortNumber(int offset) {
    // Ports the system is unlikely to hand out at random, picked per process.
    return 20000 + (getpid() % 20000) + offset;
}

void Print(const char* what, const Figures& line, const Figures& direct) {
    const auto row = [](const char* name, double ms, double directMs) {
        const double added = ms - directMs;
        std::printf(
            "  %-10s %8.3f ms  direct %8.3f ms  ratio %5.2f  added %+7.3f ms  (limit %.1f ms: "
            "%s)\n",
            name, ms, directMs, ms / directMs, added, AddedLimitMs,
            added < AddedLimitMs ? "within" : "OVER");
    };
    std::printf("%s\n", what);
    row("settime", line.setTimeMs, direct.setTimeMs);
    row("clock", line.clockReadMs, direct.clockReadMs);
    std::printf(
        "  clock set  median error %6.3f ms  worst %6.3f ms  direct median %6.3f ms  "
        "(limit %.1f ms: %s)\n",
        line.medianSetErrorMs, line.worstSetErrorMs, direct.medianSetErrorMs, SetErrorLimitMs,
        line.medianSetErrorMs < SetErrorLimitMs ? "within" : "OVER");
}

int Run() {
    char pattern[] = "/tmp/ks-netbench-XXXXXX";
    const std::string home = mkdtemp(pattern);
    setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    sim::ServerOptions options;
    options.baud = Baud;
    sim::SimServer sim(options);
    if (!sim.Start() || sim.LinkAs(Com) != sim::LinkResult::Linked) {
        std::fprintf(stderr, "no simulated instrument\n");
        return 1;
    }
    // Each kind twice: with ser2net's default wait for more characters after the last one
    // (chardelay, at least 1 ms) and with it off, as a site that wants fast replies sets it.
    struct Server {
        const char* name;
        const char* scheme;
        const char* accepter;
        bool charDelay;
        int port;
        Figures figures;
    };
    Server servers[] = {
        {"tcp:// through ser2net", "tcp://", "tcp", true, 0, {}},
        {"rfc2217:// through ser2net", "rfc2217://", "telnet(rfc2217),tcp", true, 0, {}},
        {"tcp:// through ser2net, chardelay: false", "tcp://", "tcp", false, 0, {}},
        {"rfc2217:// through ser2net, chardelay: false",
         "rfc2217://",
         "telnet(rfc2217),tcp",
         false,
         0,
         {}},
    };
    const std::string config = home + "/ser2net.yaml";
    const std::string device = sim.SlavePath();
    {
        std::ofstream yaml(config);
        int n = 0;
        for (Server& server : servers) {
            server.port = FreePortNumber(n);
            yaml << "connection: &c" << n++ << "\n    accepter: " << server.accepter
                 << ",127.0.0.1," << server.port << "\n    connector: serialdev," << device
                 << ",115200n82,local\n    options:\n      chardelay: "
                 << (server.charDelay ? "true" : "false") << "\n";
        }
    }
    const pid_t ser2net = fork();
    if (ser2net == 0) {
        execl("/usr/sbin/ser2net", "ser2net", "-n", "-d", "-c", config.c_str(), "-P",
              (home + "/pid").c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    std::this_thread::sleep_for(500ms);

    Link direct;
    const Figures straight = Measure(direct, sim);
    bool allOk = straight.ok;
    for (Server& server : servers) {
        // ser2net lets the device go before it takes the next client.
        std::this_thread::sleep_for(200ms);
        const std::string address =
            server.scheme + std::string("127.0.0.1:") + std::to_string(server.port);
        Link line([&](int, std::int32_t baud) {
            return OpenRemoteTransport(*ParseRemoteAddress(address), baud);
        });
        server.figures = Measure(line, sim);
        allOk = allOk && server.figures.ok;
    }

    kill(ser2net, SIGTERM);
    waitpid(ser2net, nullptr, 0);
    sim.Stop();
    std::filesystem::remove_all(home);

    if (!allOk) {
        std::fprintf(stderr, "a line failed (is ser2net installed?)\n");
        return 1;
    }
    std::printf("one exchange at %d bit/s, mean of %d, against the simulated instrument\n", Baud,
                Rounds);
    for (const Server& server : servers) Print(server.name, server.figures, straight);
    return 0;
}

}  // namespace
}  // namespace ks

int main() {
    return ks::Run();
}
