/*
 * Starts a program in a child process, feeds it input, gathers its output and returns its exit
 * code. Three of the entry points differ in the ChildSetup they hand to Launch, which uses pipes
 * and, if asked, a terminal for input; RunProgramOnTerminal forks onto a terminal by itself. Both
 * ways end in Collect and then Reap, which share one deadline, so a program that stays silent or
 * never exits is killed when the time is up.
 */
#include "RunProgram.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <optional>
#include <utility>

namespace ks::test {
namespace {

using Clock = std::chrono::steady_clock;

// The pointers lead into `path` and `args`, which must outlive the result; execv needs the null at
// the end.
std::vector<char*> Argv(const std::string& path, const std::vector<std::string>& args) {
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Reads the given descriptors until all are at their end or the time is up.
void Collect(std::vector<std::pair<int, std::string*>> sources, Clock::time_point deadline) {
    while (!sources.empty() && Clock::now() < deadline) {
        std::vector<pollfd> fds;
        for (const auto& s : sources) fds.push_back({s.first, POLLIN, 0});
        // Waits at most 100 ms at a time, so that the deadline is looked at again even when
        // nothing arrives.
        if (::poll(fds.data(), fds.size(), 100) <= 0) continue;
        // Goes backwards because erasing source i shifts those after it, which have been handled
        // by then; `fds` and `sources` thus stay in step for the lower indices.
        for (std::size_t i = fds.size(); i-- > 0;) {
            if (fds[i].revents == 0) continue;
            char buf[4096];
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sources[i].second->append(buf, static_cast<std::size_t>(n));
            } else {
                // End of file on a pipe, or a read error, takes the descriptor off the list; the
                // caller still has to close it.
                sources.erase(sources.begin() + static_cast<long>(i));
            }
        }
    }
}

// Polls every 10 ms for the child's end. After the deadline it kills the child and waits once
// more, so that no zombie stays. A child ended by a signal gives -1 too, as it has no exit status.
int Reap(pid_t pid, Clock::time_point deadline) {
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        usleep(10'000);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// How the child is set up between the fork and the program.
struct ChildSetup {
    const std::optional<std::pair<unsigned, unsigned>> user;  // uid, gid to drop to
    const bool terminalInput = false;
};

ProgramResult Launch(const std::string& path, const std::vector<std::string>& args,
                     const std::string& input, std::chrono::seconds timeout,
                     const ChildSetup& setup) {
    int in[2], out[2], err[2];
    // O_CLOEXEC closes the child's spare pipe ends at execv, while the copies dup2 makes on 0, 1
    // and 2 stay open. Without it the program would hold the write end of its own input and never
    // read an end of file there.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        return {};
    }
    int terminal = -1, terminalSide = -1;
    if (setup.terminalInput && openpty(&terminal, &terminalSide, nullptr, nullptr, nullptr) != 0) {
        return {};
    }
    // Built before the fork, so that the child has nothing to allocate between fork and execv.
    auto argv = Argv(path, args);
    const pid_t pid = fork();
    if (pid == 0) {
        if (setup.terminalInput) {
            ::close(terminal);
            // Only a session leader can take a controlling terminal, so setsid comes before
            // TIOCSCTTY.
            setsid();
            ioctl(terminalSide, TIOCSCTTY, 0);
            dup2(terminalSide, 0);
            ::close(terminalSide);
        } else {
            dup2(in[0], 0);
        }
        dup2(out[1], 1);
        dup2(err[1], 2);
        if (setup.user) {
            // The groups go first and the user last: once setuid has given up root, the other two
            // calls would be refused.
            if (setgroups(0, nullptr) != 0 || setgid(setup.user->second) != 0 ||
                setuid(setup.user->first) != 0) {
                // Exit code 126 tells a failed change of user from 127, a program that could not
                // be started.
                _exit(126);
            }
        }
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (terminalSide >= 0) ::close(terminalSide);
    // The program may be gone before it reads its input; that must not end the test too.
    std::signal(SIGPIPE, SIG_IGN);
    // Typed text goes in at the master side of the terminal; otherwise the pipe carries the input,
    // and closing it below gives the program its end of file.
    const int typeInto = setup.terminalInput ? terminal : in[1];
    if (!input.empty()) (void)!::write(typeInto, input.data(), input.size());
    ::close(in[1]);
    ProgramResult result;
    const auto deadline = Clock::now() + timeout;
    // Both outputs are drained together, as a program blocked on one full pipe would never finish
    // the other.
    Collect({{out[0], &result.out}, {err[0], &result.err}}, deadline);
    ::close(out[0]);
    ::close(err[0]);
    result.exitCode = Reap(pid, deadline);
    // Closed after the program has been reaped, since closing the master hangs up the terminal and
    // could end the program early.
    if (terminal >= 0) ::close(terminal);
    return result;
}

}  // namespace

ProgramResult RunProgram(const std::string& path, const std::vector<std::string>& args,
                         const std::string& input, std::chrono::seconds timeout) {
    return Launch(path, args, input, timeout, {});
}

ProgramResult RunProgramAsUser(unsigned uid, unsigned gid, const std::string& path,
                               const std::vector<std::string>& args, std::chrono::seconds timeout) {
    return Launch(path, args, "", timeout, {std::make_pair(uid, gid)});
}

ProgramResult RunProgramWithTerminalInput(const std::string& path,
                                          const std::vector<std::string>& args,
                                          const std::string& typed, std::chrono::seconds timeout) {
    return Launch(path, args, typed, timeout, {std::nullopt, true});
}

ProgramResult RunProgramOnTerminal(const std::string& path, const std::vector<std::string>& args,
                                   const std::string& typed, std::chrono::seconds timeout) {
    auto argv = Argv(path, args);
    int master = -1;
    // The child gets the new terminal as input, output and error output alike, so all it writes
    // lands in `out` and `err` stays empty.
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    if (pid < 0) return {};
    if (!typed.empty()) (void)!::write(master, typed.data(), typed.size());
    ProgramResult result;
    const auto deadline = Clock::now() + timeout;
    Collect({{master, &result.out}}, deadline);  // ends with EIO once the program has gone
    ::close(master);
    result.exitCode = Reap(pid, deadline);
    return result;
}

}  // namespace ks::test
