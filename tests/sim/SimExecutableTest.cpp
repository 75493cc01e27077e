/*
 * Runs the simulator, and in places the tool that talks to it, as real programs and checks what a
 * user meets: the port link, the log, the exit status and the behaviour on signals. SimProcess
 * starts the child and collects its output through pipes. Most tests make their own config home
 * first, start the child and wait for its first output line, which tells that the port link is
 * there. Only then do they open the link as a master, and they end by signalling the child and
 * checking its status.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "Pty.h"
#include "RunProgram.h"
#include "SimTestSupport.h"
#include "time/DeviceTimeWord.h"
#include "time/WallTime.h"

// POSIX leaves this declaration to the program. No argument names the config home, so the child
// can learn of it only from this environment, and a test has to set up its ScopedConfigHome before
// it starts the SimProcess.
extern char** environ;

namespace ks::sim {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// ks7342-sim run as a child with its standard output and error on pipes.
class SimProcess {
  public:
    explicit SimProcess(const std::vector<std::string>& args) {
        int out[2];
        int err[2];
        // Close-on-exec keeps these four descriptors out of the child, while the copies made by
        // dup2 below stay open there. If the child inherited the read end of its own output,
        // CloseOut could not make its log writes fail.
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        // The argv pointers below point into these strings, so the vector must be complete before
        // they are taken and must live until the spawn.
        std::vector<std::string> all{KS7342_SIM_PATH};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        // A failed start leaves -1, which keeps Signal and the destructor from signalling
        // anything.
        if (posix_spawn(&pid_, KS7342_SIM_PATH, &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        // With the parent's write ends closed, the child's are the ones that count. Once it ends,
        // a read returns 0 and Gather can stop without waiting out its time.
        out_ = out[0];
        err_ = err[0];
    }
    // A failed ASSERT returns from the test early, so the child may still be running here. It is
    // killed and waited for, which leaves neither a running simulator nor a zombie.
    ~SimProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
        if (err_ >= 0) ::close(err_);
    }

    // Standard output gathered until it holds `lines` lines or `timeout` passes.
    std::string ReadOut(std::size_t lines, std::chrono::milliseconds timeout) {
        return Gather(out_, outText_, lines, timeout);
    }
    std::string ReadErr(std::chrono::milliseconds timeout) {
        return Gather(err_, errText_, 1, timeout);
    }

    // The exit status, or -1 when it has not ended by then.
    int WaitExit(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                // The child has been reaped and the system may give its number to another process,
                // so it must not be signalled again.
                pid_ = -1;
                // A death by signal is told as 128 plus its number, as shells do: SIGKILL, 9,
                // gives 137.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }

    // Only our own child: a pid of -1 would reach every process we may signal.
    void Signal(int signal) const {
        if (pid_ > 0) kill(pid_, signal);
    }
    void CloseOut() {
        ::close(out_);
        // Keeps the destructor from closing the same number twice. A ReadOut after this would only
        // wait out its timeout, since poll ignores a negative descriptor.
        out_ = -1;
    }

  private:
    // The text is kept between calls, so the number of lines counts from the start of the program:
    // ReadOut(1) and then ReadOut(3) waits for two more. The result can hold more lines than
    // asked, as a read takes whatever is there, and fewer when the time or the stream ends.
    static std::string Gather(int fd, std::string& text, std::size_t lines,
                              std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) < lines) {
            // Rounded up, as poll takes whole milliseconds: with 0.4 ms left, rounding down would
            // give 0 and end the wait early.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd pfd{fd, POLLIN, 0};
            // Nothing came or a signal broke the wait. The loop goes round and lets the deadline
            // decide.
            if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[512];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        return text;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::string outText_;
    std::string errText_;
};

fs::path PortEntry(const test::ScopedConfigHome& home, const std::string& name) {
    return fs::path(home.Path()) / "Norvik/Kadrix7342/ports" / name;
}

TEST(SimExecutableTest, ServesOnItsLinkUntilTerminatedThenRemovesIt) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        test::ScopedConfigHome home;
        SimProcess sim({"--port", "com9", "--address", "5", "--baud", "19200"});
        const std::string first = sim.ReadOut(1, 5s);
        // The match points into the text it was made from, so that text is kept in a named string
        // for as long as the match is used.
        std::smatch match;
        ASSERT_TRUE(
            std::regex_match(first, match, std::regex("ks7342-sim: COM9 -> (/dev/pts/[0-9]+)\n")))
            << first;
        const fs::path link = PortEntry(home, "COM9");
        ASSERT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link).string(), match[1].str());

        {
            test::MasterLine line(link.string());
            ASSERT_TRUE(line.IsOpen());
            EXPECT_EQ(ks::test::HexText(line.Exchange(test::WithCrc("05 03 0E E2 00 01"), 7)),
                      ks::test::HexText(test::WithCrc("05 03 02 00 00")));
        }
        // The frames reach the pipe as they happen, not when the program ends.
        const std::string log = sim.ReadOut(3, 2s);
        EXPECT_NE(log.find(" <- 05 03 0E E2 00 01 "), std::string::npos) << log;
        EXPECT_NE(log.find(" -> 05 03 02 00 00 "), std::string::npos) << log;

        sim.Signal(signal);
        EXPECT_EQ(sim.WaitExit(5s), 0);
        // symlink_status looks at the link itself. A plain exists would follow it and also say no
        // for a link left behind whose terminal has gone.
        EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    }
}

// Killed, the simulator cannot remove its link; the pseudo-terminal it names may go to another
// program. Its lock file, which the system let go of with it, tells the tool not to open it.
TEST(SimExecutableTest, ALinkLeftByAKilledSimulatorIsNeverOpened) {
    test::ScopedConfigHome home;
    SimProcess sim({"--port", "COM9", "--baud", "115200"});
    ASSERT_NE(sim.ReadOut(1, 5s).find("COM9 -> /dev/pts/"), std::string::npos);
    const fs::path link = PortEntry(home, "COM9");
    // Runs the tool afresh each time: while the simulator lives, after it was killed, and with a
    // new one in its place.
    const auto clock = [] {
        return ks::test::RunProgram(KS7342_PATH,
                                    {"clock", "--port", "COM9", "--baud", "115200", "--quick"});
    };
    EXPECT_EQ(clock().exitCode, 0) << "served while it lives";

    sim.Signal(SIGKILL);
    // Waiting for the end matters, as the system releases the lock only when the process is gone.
    EXPECT_EQ(sim.WaitExit(5s), 128 + SIGKILL);
    ASSERT_TRUE(fs::is_symlink(fs::symlink_status(link))) << "a killed program removes nothing";
    const auto refused = clock();
    EXPECT_EQ(refused.exitCode, 1);
    // Searching backwards from position 0 can match only at the start, so this checks how the
    // message begins.
    EXPECT_EQ(refused.err.rfind("Нельзя открыть   COM-порт\nCOM9 (" + link.string(), 0), 0u)
        << refused.err;
    EXPECT_NE(refused.err.find("a link left by a simulated instrument that has ended"),
              std::string::npos)
        << refused.err;
    const auto ports = ks::test::RunProgram(KS7342_PATH, {"ports"});
    EXPECT_NE(ports.out.find("stale: its simulated instrument was killed"), std::string::npos)
        << ports.out;

    // A new simulator on the same name takes the link and its lock over.
    SimProcess again({"--port", "COM9", "--baud", "115200"});
    ASSERT_NE(again.ReadOut(1, 5s).find("COM9 -> /dev/pts/"), std::string::npos);
    EXPECT_EQ(clock().exitCode, 0);
}

TEST(SimExecutableTest, OutlivesTheReaderOfItsLog) {
    test::ScopedConfigHome home;
    SimProcess sim({"--port", "COM2"});
    ASSERT_NE(sim.ReadOut(1, 5s).find("COM2 -> /dev/pts/"), std::string::npos);
    // From now on each log write of the child fails and raises SIGPIPE, which by default would end
    // it.
    sim.CloseOut();
    const fs::path link = PortEntry(home, "COM2");
    test::MasterLine line(link.string());
    // Twice, because the first reply might go out before a failed log write ends the program. The
    // second can only come from one that survived.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(line.Exchange(test::WithCrc("01 03 0E E2 00 01"), 7).size(), 7u)
            << "still serving after its log could not be written";
    }
    sim.Signal(SIGTERM);
    EXPECT_EQ(sim.WaitExit(5s), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

TEST(SimExecutableTest, StartsWithTheOptionsGiven) {
    test::ScopedConfigHome home;
    SimProcess sim({"--code", "34", "--silent"});
    ASSERT_NE(sim.ReadOut(1, 5s).find("ks7342-sim: COM6 -> /dev/pts/"), std::string::npos);
    test::MasterLine line(PortEntry(home, "COM6").string());
    line.Write(test::WithCrc("01 03 0E E2 00 01"));
    EXPECT_TRUE(line.Read(1, 300ms).bytes.empty()) << "--silent answers nothing";
    // The second line of output is the request that was heard. There is no reply line to wait for.
    EXPECT_NE(sim.ReadOut(2, 2s).find(" <- 01 03 0E E2 00 01 "), std::string::npos)
        << "but logs what it hears";
    sim.Signal(SIGTERM);
    EXPECT_EQ(sim.WaitExit(5s), 0);
}

TEST(SimExecutableTest, ServesSeveralAddressesWithTheirClocksAhead) {
    test::ScopedConfigHome home;
    SimProcess sim({"--address", "1,2,7", "--clock-offset", "3600000", "--baud", "115200"});
    ASSERT_NE(sim.ReadOut(1, 5s).find("ks7342-sim: COM6 -> /dev/pts/"), std::string::npos);
    test::MasterLine line(PortEntry(home, "COM6").string());

    // An hour ahead: far more than the reads take, and more than the 37 ms between addresses.
    const auto hourAhead = [](TDateTime value) {
        // Times count in days, so 1/24 is the hour that 3600000 ms of clock offset stands for.
        const DeviceTimeBytes bytes = PackDeviceTime(value + 1.0 / 24.0);
        return DeviceTimeWordFromBytes(bytes.data());
    };
    std::size_t answered = 0;
    for (const int address : {1, 2, 3, 7}) {
        SCOPED_TRACE(address);
        char request[32];
        std::snprintf(request, sizeof request, "%02X 03 0E E0 00 02", address);
        const DeviceTimeWord before = hourAhead(LocalDateTimeNow());
        // The silence of address 3 costs the full wait, so it gets a shorter one.
        const std::vector<std::uint8_t> reply =
            line.Exchange(test::WithCrc(request), 9, address == 3 ? 200ms : 1000ms);
        // The instrument's word has to lie between the hour-ahead times taken before and after the
        // exchange, with half a second allowed at the upper end.
        const DeviceTimeWord after = hourAhead(LocalDateTimeNow() + 0.5 / 86400.0);
        if (address == 3) {
            EXPECT_TRUE(reply.empty()) << "an address not served";
            continue;
        }
        ++answered;
        ASSERT_EQ(reply.size(), 9u);
        EXPECT_EQ(reply[0], address);
        // Address, function and byte count come first, so the four clock bytes start at offset 3.
        const DeviceTimeWord clock = DeviceTimeWordFromBytes(reply.data() + 3);
        EXPECT_GE(clock, before);
        EXPECT_LE(clock, after);
    }

    line.Write(test::WithCrc("00 10 0E E2 00 01 02 00 2A"));
    EXPECT_TRUE(line.Read(1, 200ms).bytes.empty()) << "a broadcast is not answered";
    // One broadcast has to reach all three instruments on the line, each of which keeps its own
    // code register.
    for (const char* read : {"01 03 0E E2 00 01", "02 03 0E E2 00 01", "07 03 0E E2 00 01"}) {
        const std::vector<std::uint8_t> reply = line.Exchange(test::WithCrc(read), 7);
        ASSERT_EQ(reply.size(), 7u) << read;
        EXPECT_EQ(reply[4], 0x2A) << read << ": took the broadcast";
        ++answered;
    }

    // One port line, two lines for each answered request, and one each for the request to address
    // 3 and the broadcast. With three clock reads and three code reads answered, that is 1 + 12 +
    // 2 = 15 lines.
    const std::string log = sim.ReadOut(1 + 2 * answered + 2, 2s);
    EXPECT_NE(log.find(" <- 00 10 0E E2 00 01 02 00 2A "), std::string::npos) << log;
    // A request's arrow points left and has no such sign, so six replies and the port line give 7.
    EXPECT_EQ(static_cast<std::size_t>(std::count(log.begin(), log.end(), '>')),
              1 + answered)  // the first line's arrow, and one per reply
        << log;
    sim.Signal(SIGTERM);
    EXPECT_EQ(sim.WaitExit(5s), 0);
}

// A clock word no calendar date packs to (month 13), as a user meets it: the scan lists the
// instrument in both its forms and ends alike.
TEST(SimExecutableTest, AClockWordGivenAtStartIsWhatTheScanMeets) {
    test::ScopedConfigHome home;
    SimProcess sim({"--clock-word", "0x6300C000", "--address", "2", "--baud", "115200"});
    ASSERT_NE(sim.ReadOut(1, 5s).find("ks7342-sim: COM6 -> /dev/pts/"), std::string::npos);
    const std::vector<std::string> scan{"scan", "--port", "COM6",   "--from",    "2", "--to",
                                        "3",    "--baud", "115200", "--timeout", "20"};
    const ks::test::ProgramResult table = ks::test::RunProgram(KS7342_PATH, scan);
    std::vector<std::string> json = scan;
    json.push_back("--json");
    const ks::test::ProgramResult listed = ks::test::RunProgram(KS7342_PATH, json);
    EXPECT_EQ(table.exitCode, 0) << table.err;
    EXPECT_EQ(listed.exitCode, table.exitCode) << listed.err;
    // The row for address 2 must be followed directly by the count, so no row for address 3 can
    // stand between them.
    EXPECT_TRUE(std::regex_search(table.out, std::regex("\\n +2  [^\\n]*\\n1 instrument answered")))
        << table.out;
    EXPECT_NE(listed.out.find("\"address\": 2"), std::string::npos) << listed.out;
    // The instrument counts as found and the scan ends with 0, but its time is null and the reason
    // stands in an error object.
    EXPECT_NE(listed.out.find("\"error\": {"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("\"instrument_time\": null"), std::string::npos) << listed.out;
    sim.Signal(SIGTERM);
    EXPECT_EQ(sim.WaitExit(5s), 0);
}

TEST(SimExecutableTest, UsageErrorsExitWithTwoAndOneLine) {
    const std::vector<std::vector<std::string>> cases = {
        {"--port", "COM33"},  {"--baud", "1200"},   {"--bogus"},     {"--address"},
        {"--address", "1,0"}, {"--address", "5-3"}, {"--age", "-2"}, {"--clock-offset", "1s"},
    };
    for (const auto& args : cases) {
        test::ScopedConfigHome home;
        SimProcess sim(args);
        EXPECT_EQ(sim.WaitExit(5s), 2) << args[0];
        // What the child wrote before it ended stays in the pipe, so it can still be read after
        // the exit.
        const std::string err = sim.ReadErr(1s);
        EXPECT_TRUE(err.starts_with("ks7342-sim: ")) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(sim.ReadOut(1, 100ms), "");
        // Bad arguments have to be refused before any directory or link is created.
        EXPECT_FALSE(fs::exists(fs::path(home.Path()) / "Norvik")) << "nothing made";
    }
}

TEST(SimExecutableTest, HelpDocumentsEveryOption) {
    SimProcess sim({"--help"});
    EXPECT_EQ(sim.WaitExit(5s), 0);
    // More lines than are needed are asked for, so the reading goes on until the child's output
    // ends.
    const std::string out = sim.ReadOut(100, 1s);
    for (const char* option :
         {"--port COMn", "--address N", "--baud B", "--drift-ppm X", "--code C", "--age DAYS",
          "--clock-offset MS", "--silent", "--stray-bytes FROM..TO", "--stray-every N",
          "--clock-word WORD", "--help"}) {
        EXPECT_NE(out.find(option), std::string::npos) << option;
    }
}

TEST(SimExecutableTest, RefusesToReplaceSomethingThatIsNoPseudoTerminalLink) {
    test::ScopedConfigHome home;
    const fs::path entry = PortEntry(home, "COM6");
    fs::create_directories(entry.parent_path());
    // The port's name is already taken by a link to a serial device, not to a pseudo-terminal. The
    // simulator must not treat it as a leftover of its own.
    fs::create_symlink("/dev/ttyS0", entry);
    SimProcess sim({});
    // The arguments are in order here, so the status is 1 for a failed start and not 2 for wrong
    // usage.
    EXPECT_EQ(sim.WaitExit(5s), 1);
    EXPECT_NE(sim.ReadErr(1s).find("COM6"), std::string::npos);
    // Reading the link back shows that it was neither removed nor pointed elsewhere.
    EXPECT_EQ(fs::read_symlink(entry).string(), "/dev/ttyS0");
}

}  // namespace
}  // namespace ks::sim
