/*
 * Starts the exporter's server and keeps it running until a signal stops it. The options give a
 * listening address and extra target patterns, checked before a socket is bound. SIGINT and
 * SIGTERM are then blocked, the server is bound, and a helper thread waits for either signal while
 * the main thread serves. The order matters: blocking comes before the threads, binding before
 * serving, and the helper is joined before the server it refers to goes away.
 */
#include <pthread.h>
#include <signal.h>

#include <charconv>
#include <ostream>
#include <thread>

#include "CliCommands.h"
#include "CliOptions.h"
#include "ErrorJson.h"
#include "exporter/ExporterServer.h"

namespace ks::cli {
namespace {

constexpr const char* ExporterHelp =
    "usage: ks7342 exporter [--listen HOST:PORT] [--allow PATTERN]...\n"
    "\n"
    "A Prometheus multi-target exporter: Prometheus holds the instruments as targets and asks\n"
    "this server to read each, as it asks its blackbox exporter.\n"
    "  /probe?target=T&address=N&baud=B  reads one instrument's clock, last setting and code\n"
    "                   (T: COMn, a device path, tcp://HOST:PORT or rfc2217://HOST:PORT; N\n"
    "                   1..254, default 1; B default 2400) and answers in the text format:\n"
    "                   ks7342_probe_success, ks7342_clock_offset_seconds (instrument minus\n"
    "                   computer), ks7342_clock_offset_uncertainty_seconds,\n"
    "                   ks7342_last_setting_timestamp_seconds, ks7342_correction_code,\n"
    "                   ks7342_drift_ppm, ks7342_drift_uncertainty_ppm,\n"
    "                   ks7342_host_clock_synchronised, ks7342_probe_failure_status,\n"
    "                   ks7342_probe_duration_seconds. A scrape allowing less than 12 s\n"
    "                   (X-Prometheus-Scrape-Timeout-Seconds) gets the quick read, a longer one\n"
    "                   the converging read; either way the answer comes within the scrape's\n"
    "                   time. A line takes one probe at a time; the same probe asked for again\n"
    "                   while it runs shares its result.\n"
    "  /metrics         the exporter's own figures\n"
    "It only reads: no request can write a code, set a clock or switch a sensor.\n"
    "\n"
    "  --listen HOST:PORT  where to listen (default 127.0.0.1:9342); [::1]:9342 for IPv6\n"
    "  --allow PATTERN  also admit targets matching PATTERN: a glob of device paths (e.g.\n"
    "                   '/dev/ttyXR*'), or of HOST:PORT for network lines (e.g.\n"
    "                   '10.1.2.*:4001'). Admitted by default: the COM names of the ports\n"
    "                   folder, /dev/serial/by-id/*, /dev/ttyUSB*, /dev/ttyACM*, /dev/ttyS*.\n"
    "                   A device path is resolved before it is checked and must be a\n"
    "                   character device; nothing is opened before the check.\n"
    "\n"
    "Serves until SIGINT or SIGTERM. Exit status: 0 stopped by a signal, 1 it could not\n"
    "listen, 2 usage error.\n";

// The help text and the --listen error message spell this number out, so change them along with
// it.
constexpr int DefaultPort = 9342;

// The defaults apply when --listen is absent: loopback, so other machines cannot connect unless
// the operator asks for it.
struct ListenAddress {
    std::string host = "127.0.0.1";
    int port = DefaultPort;
};

std::optional<ListenAddress> ParseListen(const std::string& text) {
    // Split at the last colon, because an IPv6 host has colons of its own: "[::1]:9342" gives
    // "[::1]" and "9342". A colon in first place means an empty host and is refused.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    ListenAddress listen;
    listen.host = text.substr(0, colon);
    // The brackets serve just to set the host apart from the port, so "[::1]" is kept as "::1".
    // The size check leaves an empty pair "[]" as it stands.
    if (listen.host.size() > 2 && listen.host.front() == '[' && listen.host.back() == ']') {
        listen.host = listen.host.substr(1, listen.host.size() - 2);
    }
    const std::string port = text.substr(colon + 1);
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), listen.port);
    // The number must fill the rest of the text and lie in 1..65535. "9342x" stops early, an empty
    // port has no digits, and 70000 parses but is out of range; each gives no address.
    if (error != std::errc{} || end != port.data() + port.size() || listen.port < 1 ||
        listen.port > 65535) {
        return std::nullopt;
    }
    return listen;
}

}  // namespace

int RunExporterCli(const CommandArgs& args, std::ostream& out, std::ostream& err) {
    ListenAddress listen;
    std::vector<std::string> allow;
    ArgReader reader(args);
    while (!reader.AtEnd()) {
        const std::string name = reader.NextName();
        if (name == "--help" || name == "-h") {
            out << ExporterHelp;
            return ExitOk;
        }
        if (name != "--listen" && name != "--allow") {
            // The false here and below is the JSON choice: this command has no --json, so its
            // refusals go to standard error alone.
            return RefuseRun("exporter",
                             "unknown option '" + name + "' (see ks7342 exporter --help)",
                             ExitUsage, false, out, err);
        }
        // Just --listen and --allow get this far, and both need a value, so it is taken once for
        // the two.
        const auto value = reader.TakeValue();
        if (name == "--listen") {
            const auto parsed = value ? ParseListen(*value) : std::nullopt;
            if (!parsed) {
                return RefuseRun("exporter", "--listen takes HOST:PORT, such as 127.0.0.1:9342",
                                 ExitUsage, false, out, err);
            }
            // A repeated --listen replaces the earlier one, whereas --allow adds to the list.
            listen = *parsed;
        } else {
            if (!value || !exporter::TargetAllowList::ValidPattern(*value)) {
                return RefuseRun("exporter",
                                 "--allow takes a device glob (/dev/...) or a HOST:PORT glob",
                                 ExitUsage, false, out, err);
            }
            allow.push_back(*value);
        }
    }

    // The signals are taken by a thread of their own that stops the server, never in a handler.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // A new thread inherits the mask of the one that starts it, so blocking here, before the
    // server and the stopper exist, covers them too. A thread left unblocked could take the signal
    // with its default action and end the process without Stop.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    exporter::ExporterServer server{exporter::TargetAllowList(allow)};
    if (!server.Bind(listen.host, listen.port)) {
        err << "ks7342 exporter: cannot listen at " << listen.host << ':' << listen.port
            << " (in use, or no such address here)\n";
        return ExitFailed;
    }
    // The port is asked of the server after Bind, so the line names what the server reports.
    err << "ks7342 exporter: listening at http://" << listen.host << ':' << server.Port() << "/\n"
        << std::flush;
    // The server is captured by reference, which holds because the thread is joined before the
    // server is destroyed. The signal set is copied.
    std::thread stopper([&server, stopSignals] {
        int signal = 0;
        // Sleeps until one of the blocked signals is pending and takes it off, so no handler runs
        // and Stop is called from ordinary thread code.
        sigwait(&stopSignals, &signal);
        server.Stop();
    });
    server.Serve();
    // Served to the end by a signal; a failed Serve still needs the stopper gone.
    pthread_kill(stopper.native_handle(), SIGTERM);
    // Destroying a std::thread that is still joinable would terminate the program.
    stopper.join();
    return ExitOk;
}

}  // namespace ks::cli
