// ks7342 as the command-line tests run it: the same commands, with the system's answer on the
// computer's clock taken from KS_TEST_HOST_CLOCK instead, so that no test depends on the time
// service of the machine it runs on. "unsynchronised" is a free-running clock, "error:MS" a
// synchronised one with that estimated error, "unbounded" a synchronised one whose time service
// gives no error (as Debian's default one); unset or anything else, a synchronised clock within
// 5 ms.
#include <cstdlib>
#include <iostream>
#include <string>

#include "CliCommands.h"
#include "FixedHostClock.h"
#include "platform/Terminal.h"

int main(int argc, char** argv) {
    const char* named = std::getenv("KS_TEST_HOST_CLOCK");
    const std::string state = named ? named : "";
    ks::HostClockState clock = ks::test::SynchronisedHostClock;
    if (state == "unsynchronised") {
        clock = ks::test::UnsynchronisedHostClock;
    } else if (state == "unbounded") {
        clock.estimatedErrorMs.reset();
    } else if (state.rfind("error:", 0) == 0) {
        clock.estimatedErrorMs = std::strtod(state.c_str() + 6, nullptr);
    }
    const ks::test::FixedHostClock fixed(clock);
    ks::os::UseUtf8Terminal();
    return ks::cli::RunCli(ks::cli::CommandArgs(argv + 1, argv + argc), std::cout, std::cerr);
}
