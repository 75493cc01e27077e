/*
 * Runs the simulated instruments as a command-line program that serves a pseudo-terminal under a
 * COM port name until SIGINT or SIGTERM arrives. Parsed options become one instrument template,
 * spread over the requested addresses, and a server that answers on its own thread while the main
 * thread only waits. The order matters: signals are blocked before the server starts, presets go
 * in before the first request, and the link is made once the terminal exists.
 */
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "ProjectVersion.h"
#include "SimCommandLine.h"
#include "SimServer.h"

namespace {

constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;

// Each text is the tail of a sentence that main begins with the port name and its link path, hence
// the missing subject. Results without a case of their own share the default text.
const char* LinkFailureText(ks::sim::LinkResult result) {
    switch (result) {
        case ks::sim::LinkResult::RefusedNotPty:
            return "is taken by something other than a pseudo-terminal link; not replaced";
        case ks::sim::LinkResult::BadComNumber:
            return "is no port name";
        case ks::sim::LinkResult::NoPortsFolder:
            return "has no ports folder to be linked in: neither XDG_CONFIG_HOME nor HOME names "
                   "an absolute folder";
        default:
            return "could not be linked";
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const ks::sim::SimCommandLineResult parsed = ks::sim::ParseSimCommandLine(args);
    if (!parsed.ok) {
        std::fprintf(stderr, "ks7342-sim: %s (see --help)\n", parsed.error.c_str());
        // Bad arguments exit with 2 and failures while starting up with 1, so a calling script can
        // tell them apart.
        return ExitUsage;
    }
    const ks::sim::SimCommandLine& o = parsed.options;
    if (o.help) {
        std::fputs(ks::sim::SimUsageText().c_str(), stdout);
        return 0;
    }
    if (o.version) {
        std::printf("ks7342-sim %s\n", ks::ProjectVersion);
        return 0;
    }

    // The signals arrive through a descriptor; blocked before the serving thread exists so that
    // it inherits the mask and never takes them itself.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    if (sigprocmask(SIG_BLOCK, &stopSignals, nullptr) != 0) return ExitFailure;
    // Relies on the block above: an unblocked SIGINT or SIGTERM would take its default action and
    // end the process instead of waiting here to be read.
    const int signals = signalfd(-1, &stopSignals, SFD_CLOEXEC);
    if (signals < 0) {
        std::perror("ks7342-sim: signalfd");
        return ExitFailure;
    }

    // Lines reach a pipe or a file as soon as they are written. A reader that goes away must not
    // kill the program before it has removed its link.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::signal(SIGPIPE, SIG_IGN);

    ks::sim::InstrumentOptions instrument;
    instrument.driftPpm = o.driftPpm;
    instrument.correctionRegister = static_cast<std::uint16_t>(o.code);
    instrument.ageDays = o.ageDays;
    instrument.clockOffsetMs = o.clockOffsetMs;
    instrument.misreply = o.misreply;
    ks::sim::ServerOptions options;
    options.bus = ks::sim::SpreadOverAddresses(instrument, o.addresses);
    options.baud = o.baud;
    options.log = stdout;
    options.noiseRate = o.noiseRate;
    options.noiseSeed = o.noiseSeed;
    options.stray = o.stray;

    ks::sim::SimServer server(options);
    // Set before Start, so even the first request meets the silence.
    server.SetSilent(o.silent);
    if (o.clockWord) {
        server.WithBus([&](ks::sim::InstrumentBus& bus) {
            // At's result is dereferenced unchecked, which holds because these are the same
            // addresses the bus was spread over.
            for (const std::uint8_t address : o.addresses)
                bus.At(address)->SetClockWord(*o.clockWord);
        });
    }
    if (!server.Start()) {
        std::fputs("ks7342-sim: no pseudo-terminal could be made\n", stderr);
        ::close(signals);
        return ExitFailure;
    }
    const std::string portName = "COM" + std::to_string(o.comNumber);
    // Needs a started server, since the slave path it links to is empty before Start.
    const ks::sim::LinkResult linked = server.LinkAs(o.comNumber);
    if (linked != ks::sim::LinkResult::Linked) {
        std::fprintf(stderr, "ks7342-sim: %s (%s) %s\n", portName.c_str(),
                     ks::sim::PortLinkPath(o.comNumber).c_str(), LinkFailureText(linked));
        server.Stop();
        ::close(signals);
        return ExitFailure;
    }
    // Printed only once the link stands, so a script may wait for this line and then open the
    // port.
    std::printf("ks7342-sim: %s -> %s\n", portName.c_str(), server.SlavePath().c_str());
    std::fflush(stdout);

    signalfd_siginfo info{};
    // Blocks until one of the two signals is pending; which one it was makes no difference, so
    // info is never examined.
    while (::read(signals, &info, sizeof info) < 0) {
        // Only an interrupted read goes round again; any other failure ends the run cleanly.
        if (errno != EINTR) break;
    }
    server.Stop();
    ::close(signals);
    return 0;
}
